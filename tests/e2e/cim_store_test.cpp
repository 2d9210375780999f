// A CompuServe filing cabinet (built from the layout) indexed through the real
// mail-store library: its message records are found under "CIM: " names, a
// deleted record is not, and a found message opens with its header lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "kelm632.h"
#include "mailstore/test_support/fcabinet_builder.h"
#include "platform/win/module_loader.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
using kelm::mail::test::CimMessage;
namespace plat = kelm::plat;

// Each test gets a fresh index folder whose KELM.MAL points at a generated cabinet of twelve
// records, and a module folder holding just the mail-store library. SetUp leaves the process in
// the index folder, and the test then creates the index, searches it and opens a hit.
class CimStore : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp returns only from that function, so the macro is
    // needed to stop this one as well.
    ASSERT_NO_FATAL_FAILURE(HostSession::SetUp());
    dir_ = kelm::test::MakeTempDir("cimindex");
    const std::string cabinet = kelm::test::MakeTempDir("cserve");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM COMPUSERVE]\r\nDir=" + cabinet + "\r\nFolders=*\r\n");
    std::vector<CimMessage> records;
    for (int n = 0; n < 12; ++n) {
      CimMessage m;
      // Kinds cycle with n: 0, 3, 6, 9 get 1; 1, 4, 7, 10 get 2; 2, 5, 8, 11 get 9 and so a second
      // body.
      m.kind = n % 3 == 0 ? 1 : n % 3 == 1 ? 2 : 9;
      m.folder = n < 6 ? "In Basket" : "Forums";
      m.subject = "Record " + std::to_string(n);
      m.sender_name = "Ann";
      m.sender_address = "70000,1";
      m.recipients = {{"Bob", "70000,2"}};
      m.bodies = {"the body of record " + std::to_string(n) + " holds marker" + std::to_string(n) + "\r\n"};
      if (m.kind == 9) m.bodies.push_back("and a second part with gannets\r\n");
      if (n == 4) m.flags = 1;  // deleted
      records.push_back(m);
    }
    kelm::test::WriteFile(cabinet + "/FCABINET/FCABINET.DAT", kelm::mail::test::BuildFcabinet(records));
    const std::string modules = kelm::test::MakeTempDir("mod");
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libKELMU632.so", modules + "/libKELMU632.so");
    plat::SetModuleFolder(modules);
    // CREATE is passed no folder, so the current one has to be the index folder by then.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    HostSession::TearDown();
    plat::SetModuleFolder("");
  }

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  std::string dir_;
};

TEST_F(CimStore, RecordsAreIndexedAndOpenWithTheirHeaderLines) {
  ZUD_Function("CREATE", err_);
  ASSERT_EQ(Text(err_), "");
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  ASSERT_EQ(Text(err_), "");
  // Twelve records less the deleted number 4. That one is kind 2, so the four "gannets" records
  // are unaffected.
  EXPECT_EQ(Found("holds").size(), 11u);
  EXPECT_EQ(Found("marker4").size(), 0u);
  EXPECT_EQ(Found("gannets").size(), 4u);
  const auto one = Found("marker7");
  // Must be fatal, since begin() of an empty set cannot be dereferenced.
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(*one.begin(), "CIM: Record 7");

  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  // Relies on "marker7" being the latest search: the checks below expect its single hit, so keep
  // other searches out from between.
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 53);
  std::string all;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    all += std::string(text) + "\n";
  }
  Close_Document(h, err_);
  EXPECT_NE(all.find("From: Ann 70000,1"), std::string::npos) << all;
  EXPECT_NE(all.find("Subject: Record 7"), std::string::npos) << all;
  // The found word comes back between bytes 6 and 2. The hex escape ends at "m" because that is no
  // hex digit; a word starting with a to f would be swallowed into it.
  EXPECT_NE(all.find("\x06marker7\x02"), std::string::npos) << all;
}

}  // namespace
