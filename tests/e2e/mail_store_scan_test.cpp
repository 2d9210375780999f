// An index folder that names mail (KELM.MAL) is filled from the mail store by
// CREATE: a stand-in mail-store library lists two messages and an
// attachment; without a library the run says so once and indexes the rest.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;


// The result is exactly 250 characters: a 13-character key such as "Inbox00000000" sets the
// display to 232, and three spaces, the brackets and the key add the other 18. A longer display is
// cut to fit. The key may have at most 245 characters, since the subtraction is unsigned and would
// wrap.
std::string Pad(std::string display, const std::string& key) {
  display.resize(250 - key.size() - 5, ' ');
  return display + "   [" + key + "]";
}

// Each test picks the library with Use_Library, fills the store if there is one, and only then
// calls Create, because CREATE is what reads the mail.
class MailStoreScan : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("mailscan");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Mail\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    // This section is what makes the folder a mail index; KELM.CFG names only the plain notes.
    kelm::test::WriteFile(dir_ + "/KELM.MAL", "[KELM INTERNET]\r\nDir=C:\\mail\r\nFolders=*\r\n");
    std::filesystem::create_directories(dir_ + "/notes");
    kelm::test::WriteFile(dir_ + "/notes/n.txt", "a plain note about gannets\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // The window keeps a pointer to messages_, which gathers the report lines that Count looks
    // through.
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
  }
  void TearDown() override {
    // The engine is shut down first, while its window and the library are still there. The module
    // folder and the working directory belong to the whole process, so both are put back for the
    // next test.
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // The module folder holds `library` as libKELMU632.so.
  void Use_Library(const std::string& library) {
    const std::string folder = kelm::test::MakeTempDir("mod");
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/" + library, folder + "/libKELMU632.so");
    plat::SetModuleFolder(folder);
    // Opening the very file the module folder offers gives the test the same loaded copy the
    // engine gets, so messages added through standin_ are the ones CREATE sees.
    standin_ = dlopen((folder + "/libKELMU632.so").c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr);
  }

  // Leaves the new index open, ready for Found. The empty error text is asserted, so anything that
  // CREATE merely reports must not come back as an error.
  void Create() {
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    ZUD_Function("CREATE", err_);
    ASSERT_EQ(Text(err_), "");
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }

  int Count(const std::string& line) const { return kelm::e2e::Count_Of(messages_.Report(), line); }

  std::string dir_;
  char* old_ = nullptr;
  void* standin_ = nullptr;
  plat::HWND window_ = 0;
  kelm::e2e::HostMessages messages_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(MailStoreScan, ItemsAndAttachmentsOfTheStoreAreIndexed) {
  Use_Library("libkelmu_standin.so");
  // dlsym gives an untyped pointer, so this signature has to match standin_add by hand.
  auto add = reinterpret_cast<void (*)(const char*, const char*, int32_t, int32_t, const char*, int32_t)>(
      dlsym(standin_, "standin_add"));
  const std::string m1 = Pad("INet: Inbox - Harbour survey", "Inbox00000000");
  const std::string m2 = Pad("INet: Inbox - Lunch", "Inbox00000400");
  const std::string a1 = Pad("INet: Inbox - Harbour survey          notes.txt", "Inbox00000000-1");
  add("Inbox", m1.c_str(), 0x34674A00, 60, "From: ann\x0E" "Subject: Harbour survey\x0E\x0E" "quokka count\r", 0);
  add("Inbox", a1.c_str(), 0x34674A00, 20, "wombat soundings\r\n", 1);
  add("Sent", m2.c_str(), 0x34674A00, 40, "Subject: Lunch\x0E\x0E" "sandwich order\r", 0);
  Create();
  EXPECT_EQ(Found("quokka").size(), 1u);
  EXPECT_EQ(Found("sandwich").size(), 1u);
  EXPECT_EQ(Found("gannets").size(), 1u);
  const auto attached = Found("wombat");
  ASSERT_EQ(attached.size(), 1u) << kelm::e2e::Joined(messages_.Report());
  EXPECT_NE(attached.begin()->find("notes.txt"), std::string::npos) << *attached.begin();
  // Files are counted under the folder name given to add, not the one in the key: m2 has an Inbox
  // key but was added to Sent, so Inbox counts m1 and a1. The wording stays "files" for one.
  EXPECT_EQ(Count("E-Mail Inbox\t 2 files."), 1);
  EXPECT_EQ(Count("E-Mail Sent\t 1 files."), 1);
  // A found item opens from the store with its hits marked.
  ASSERT_EQ(Found("quokka").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  // Record 1 belongs to the latest query, which is why quokka is searched again after wombat.
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 53);
  bool marked = false;
  // Document lines are numbered from 1, so the last one is included.
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    marked = marked || std::string(text).find("\x06quokka\x02") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  Close_Document(h, err_);
}

TEST_F(MailStoreScan, WithoutTheLibraryTheRunSaysSoOnceAndIndexesTheRest) {
  Use_Library("libFAKEMOD.so");  // no mail-store names: not a mail store
  Create();
  EXPECT_EQ(Count("E-Mail: the mail-store library KELMU632 is missing - no mail indexed"), 1);
  EXPECT_EQ(Found("gannets").size(), 1u);
}

// An update that finds the library gone keeps the mail it indexed.
TEST_F(MailStoreScan, AnUpdateWithoutTheLibraryKeepsTheMailIndexed) {
  Use_Library("libkelmu_standin.so");
  auto add = reinterpret_cast<void (*)(const char*, const char*, int32_t, int32_t, const char*, int32_t)>(
      dlsym(standin_, "standin_add"));
  const std::string m1 = Pad("INet: Inbox - Harbour survey", "Inbox00000000");
  add("Inbox", m1.c_str(), 0x34674A00, 60, "Subject: Harbour survey\x0E\x0E" "quokka count\r", 0);
  Create();
  ASSERT_EQ(Found("quokka").size(), 1u);
  Close_Find(err_);
  Close_Database(err_);
  Close_Instance(err_);
  // Cleared so that the check after the second Init_Instance cannot pass on the old handle.
  handle_ = 0;
  dlclose(standin_);
  // The handle is already closed, and TearDown must not close it again if Use_Library stops early.
  standin_ = nullptr;
  Use_Library("libFAKEMOD.so");
  TInstanceInfo info{};
  Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
  ASSERT_GT(handle_, 0) << Text(err_);
  ZUD_Function("UPDATE", err_);
  // messages_ still holds the CREATE run's lines, so the one notice counted here comes from both
  // runs together.
  EXPECT_EQ(Count("E-Mail: the mail-store library KELMU632 is missing - no mail indexed"), 1);
  Open_Database(WinPath(dir_).c_str(), 0, err_);
  EXPECT_EQ(Found("quokka").size(), 1u) << kelm::e2e::Joined(messages_.Report());
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
