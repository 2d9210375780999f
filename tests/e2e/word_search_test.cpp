// Word_Search and the placeholder exports through the shared engine, on an
// index of a few words that sound alike.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;

class WordSearchExports : public kelm::e2e::HostSession {
 protected:
  // Every word a search gives until it gives an empty one (at most `limit`).
  std::vector<std::string> Walk(const char* word, int16_t mode, int limit = 20) {
    TWordSearchState st;
    std::memset(&st, 0, sizeof st);
    std::vector<std::string> out;
    for (int i = 0; i < limit; ++i) {
      char result[KELM_TEXT_BUFFER_SIZE] = "x";
      int32_t count = -5;
      Word_Search(word, mode, result, &count, &st, err_);
      EXPECT_EQ(Err(), "");
      if (result[0] == '\0') {
        EXPECT_EQ(count, 0);
        break;
      }
      out.push_back(std::string(result) + "/" + std::to_string(count));
    }
    return out;
  }
};

TEST_F(WordSearchExports, SoundAlikeAndPrefixWalks) {
  Open_Index({{"a.txt", "knight night night phone fone notary zebra gnat\n"}});
  // NIGHT walks G, K, N and P words: GNAT and KNIGHT sound as NIGHT does;
  // NOTARY does not. Counts are reference counts.
  EXPECT_EQ(Walk("night", 1), (std::vector<std::string>{"GNAT/1", "KNIGHT/1", "NIGHT/2"}));
  EXPECT_EQ(Walk("fone", 1), (std::vector<std::string>{"FONE/1", "PHONE/1"}));
  EXPECT_EQ(Walk("12", 1), std::vector<std::string>{});  // no letters: nothing sounds alike
  EXPECT_EQ(Walk("n", 0), (std::vector<std::string>{"NIGHT/2", "NOTARY/1"}));
  EXPECT_EQ(Walk("nightx", 0), std::vector<std::string>{});  // the next word does not begin with it

  // A finished sound walk stays finished.
  TWordSearchState st;
  std::memset(&st, 0, sizeof st);
  char result[KELM_TEXT_BUFFER_SIZE];
  int32_t count = 0;
  for (int i = 0; i < 3; ++i) Word_Search("zebra", 1, result, &count, &st, err_);
  EXPECT_STREQ(result, "");
  Word_Search("zebra", 1, result, &count, &st, err_);
  EXPECT_STREQ(result, "");
  // A record of hostile bytes is read within its bounds.
  std::memset(&st, 0xff, sizeof st);
  Word_Search("zebra", 1, result, &count, &st, err_);
  EXPECT_EQ(Err(), "");
}

TEST_F(WordSearchExports, NeedsAnOpenIndex) {
  TWordSearchState st;
  std::memset(&st, 0, sizeof st);
  char result[KELM_TEXT_BUFFER_SIZE];
  int32_t count = 0;
  Word_Search("night", 0, result, &count, &st, err_);
  EXPECT_EQ(Err(), " No database is currently selected");
}

TEST_F(WordSearchExports, PlaceholdersOfTheOpenDocument) {
  const std::string dir = Open_Index({{"doc one.txt", "zebra line one\nzebra line two\n"}});
  TQRB qrb{};
  Perform_Find("zebra", 0, 0, &qrb, err_);
  ASSERT_EQ(Err(), "");
  int32_t lines = 0;
  int16_t format = 0;
  char path[KELM_TEXT_BUFFER_SIZE] = "";
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 1) << Err();
  char line[KELM_TEXT_BUFFER_SIZE];
  Get_Document_Line(h, 2, line, err_);
  char text[KELM_TEXT_BUFFER_SIZE] = "view {path} +{LINENO} {QUERY1} {NAME}";
  Translate_Filenames(text, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(std::string(text), "view \"" + std::string(path) + "\" +2 zebra \"doc one\"");
  char keys[KELM_TEXT_BUFFER_SIZE] = " {CTRL-SHIFT-S}{ALT-F}a+b{ENTER} ";
  Translate_Keynames(keys, err_);
  EXPECT_STREQ(keys, "^+s%fa{+}b{ENTER}");
  Close_Document(h, err_);
  (void)dir;
}

}  // namespace
