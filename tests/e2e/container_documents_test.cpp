// Containers through the exported interface: CREATE walks ZIP archives (and
// the Office files of the fixtures), every member becomes a document of its
// own, is found by its words and opens from a temporary copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/input/zip_test_writer.h"
#include "kelm632.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using namespace kelm;
using e2e::Text;

std::string Win(const std::string& native) {
  std::string w = "C:";
  for (char c : native) w += c == '/' ? '\\' : c;
  return w;
}

class ContainerDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idx_ = test::MakeTempDir("idx");
    docs_ = idx_ + "/docs";
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(idx_.c_str()), 0);
    TInstanceInfo info{};
    Init_Instance(0, Win(idx_).c_str(), &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    test::WriteFile(idx_ + "/KELM.CWD", "THE AND OF\r\n");
  }
  void TearDown() override {
    Close_Database(err_);
    Close_Instance(err_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }
  std::string Zud(const std::string& command) {
    char e[KELM_ERROR_TEXT_SIZE + 1] = {};
    ZUD_Function(command.c_str(), e);
    return Text(e);
  }
  // Creates the index of docs/ under the configuration's rules.
  void Create(const std::string& cfg) {
    test::WriteFile(idx_ + "/KELM.CFG", cfg);
    ASSERT_EQ(Zud("CREATE"), "");
    Open_Database(Win(idx_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }
  int32_t Found(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    if (qrb.documents == 0) EXPECT_NE(Text(err_).find("No references satisfied"), std::string::npos) << query;
    return qrb.documents;
  }
  // The text of result 1 of the last find, its lines joined by blanks.
  std::string OpenFirst(std::string* path) {
    int32_t lines = 0;
    int16_t format = 0;
    char p[256] = {};
    const int16_t h = Open_Document(1, 0, &lines, &format, p, err_);
    *path = p;
    if (h <= 0) return "open failed: " + Text(err_);
    std::string text;
    for (int32_t l = 1; l <= lines; ++l) {
      char line[300] = {};
      Get_Document_Line(h, l, line, err_);
      for (size_t i = 3; line[i]; ++i)
        if (static_cast<uint8_t>(line[i]) > 6) text += line[i];
      text += ' ';
    }
    Close_Document(h, err_);
    return text;
  }

  std::string idx_, docs_;
  char* old_ = nullptr;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE + 1] = {};
};

TEST_F(ContainerDocumentsTest, EveryZipMemberIsIndexedAndOpens) {
  test::ZipWriter w;
  constexpr int kMembers = 1000;
  for (int i = 0; i < kMembers; ++i)
    w.Add(test::ZipEntry("notes/m" + std::to_string(i) + ".txt",
                         "the ferry timetable of pier zipword" + std::to_string(i) + " in the harbour\r\n", i % 3 ? 8 : 0));
  w.Add(test::ZipEntry("notes/", "", 0));
  test::WriteFile(docs_ + "/archive.zip", w.Build());
  test::WriteFile(docs_ + "/plain.txt", "a plain ferry letter outside the archive\r\n");
  Create("Version 6\r\nFORMATS ASCII ZIP\r\nAUTO docs\\*.*\r\n");
  EXPECT_EQ(Found("ferry"), kMembers + 1);
  for (int i = 0; i < kMembers; i += 37) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Found("zipword" + std::to_string(i)), 1);
    std::string path;
    const std::string text = OpenFirst(&path);
    // The index folder part is stored upper-cased; the member name as listed.
    const std::string tail = "\\docs\\archive.zip (NOTES\\M" + std::to_string(i) + ".TXT)";
    EXPECT_TRUE(path.ends_with(tail)) << path;
    EXPECT_NE(text.find("zipword" + std::to_string(i)), std::string::npos) << text;
  }
}

TEST_F(ContainerDocumentsTest, ZipMembersTakeTheRulesFormat) {
  test::ZipWriter w;
  w.Add(test::ZipEntry("a.txt", "alpha harbour\r\n", 8));
  w.Add(test::ZipEntry("b.dat", "bravo harbour\r\n", 0));
  test::WriteFile(docs_ + "/set.zip", w.Build());
  // Without the archive format its members are not listed.
  Create("Version 6\r\nFORMATS ASCII\r\nASCII docs\\*.ZIP\r\n");
  EXPECT_EQ(Found("harbour"), 0);
  Close_Database(err_);
  Create("Version 6\r\nFORMATS ASCII ZIP\r\nASCII docs\\*.ZIP\r\n");
  EXPECT_EQ(Found("harbour"), 2);
  EXPECT_EQ(Found("bravo"), 1);
}

}  // namespace
