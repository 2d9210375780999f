/*
 * Checks the edit distance against a table of word pairs, and the dictionary reader against files
 * assembled byte by byte in a temporary folder. The files come from a small writer of the same
 * layout kept here, so the builder and the word tree are not exercised. Each reader test writes a
 * file, opens it and collects the variants of a word, and closing after each test keeps the shared
 * reader from carrying over.
 */
#include "engine/index/database/ocr_dictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(OcrDistance, MisreadingsCostWhatTheyLookLike) {
  const struct {
    const char* a;
    const char* b;
    int distance;
  } cases[] = {
      {"HARBOUR", "HARBOUR", 0},   {"HARBOUR", "HARBCUR", 1},  {"HARBOUR", "HARBOR", 1},
      {"HARBOR", "HARBOUR", 1},    {"MODERN", "RNODERN", 1},   // one character read as two
      {"RNODERN", "MODERN", 1},    {"CHANNEL", "CHAMMEL", 2},  {"CHANNEL", "HTRXYZW", 3},
      {"ABC", "ABCDEFGH", 3},      // never more than three
  };
  for (const auto& c : cases) EXPECT_EQ(Ocr_Distance(c.a, c.b), c.distance) << c.a << " " << c.b;
}

std::string Lp(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

// A dictionary file as the builder lays it out: the 26 letter offsets, the
// groups, two empty strings.
std::string Dictionary(const std::vector<std::vector<std::string>>& groups) {
  std::string out(kOcrHeaderBytes, '\0');
  for (const auto& g : groups) {
    const char c = g[0][0];
    const int letter = c >= 'A' && c <= 'Z' ? c - 'A' : 25;
    // Offsets start at 104, so two zero low bytes mean the slot is still free; this holds while
    // the file stays below 64 KB.
    if (out[4 * letter] == 0 && out[4 * letter + 1] == 0) {
      const uint32_t at = static_cast<uint32_t>(out.size());
      for (int i = 0; i < 4; ++i) out[4 * letter + i] = static_cast<char>(at >> (8 * i));
    }
    out += Lp(">" + g[0]);
    for (size_t i = 1; i < g.size(); ++i) out += Lp(g[i]);
  }
  return out + std::string(2, '\0');
}

class OcrReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("ocr");
    folder_ = *plat::NativeToWin(dir_) + "\\";
  }
  void TearDown() override { Ocr_Close(); }
  void Put(const std::string& bytes) {
    test::WriteFile(dir_ + "/KELM.IXD", bytes);
    Ocr_Open(folder_);
  }
  std::vector<std::string> Variants(const std::string& word) {
    std::vector<std::string> out;
    // "(none)" tells a word that heads no group from a head whose group is empty.
    if (!Ocr_Find_Word(word)) return {"(none)"};
    for (ShortString v = Ocr_Next_Variant(); !v.empty(); v = Ocr_Next_Variant()) out.push_back(v.str());
    return out;
  }
  std::string dir_, folder_;
};

using V = std::vector<std::string>;

TEST_F(OcrReaderTest, HeadwordsAreFoundThroughTheirLetter) {
  // Groups must be given in ascending order, as the reader stops at the first greater head. The H
  // slot holds 117: 104 plus 7 bytes for ">BERTH" and 6 for "BERTN".
  Put(Dictionary({{"BERTH", "BERTN"}, {"HARBOUR", "HARBCUR", "HQRBOUR"}, {"HARBOURS", "HARB0URS"},
                  {"PIER", "PLER"}, {"\xC9TAGE", "\xC9TAQE"}}));
  EXPECT_EQ(Variants("HARBOUR"), (V{"HARBCUR", "HQRBOUR"}));
  EXPECT_EQ(Variants("HARBOURS"), (V{"HARB0URS"}));
  EXPECT_EQ(Variants("BERTH"), (V{"BERTN"}));
  EXPECT_EQ(Variants("PIER"), (V{"PLER"}));
  EXPECT_EQ(Variants("\xC9TAGE"), (V{"\xC9TAQE"}));  // filed under Z
  EXPECT_EQ(Variants("HARB"), (V{"(none)"}));
  EXPECT_EQ(Variants("HARBCUR"), (V{"(none)"}));  // a variant heads nothing
  // The Z slot is filled by the 0xC9 word, so this search starts there and ends because that head
  // is greater.
  EXPECT_EQ(Variants("ZEBRA"), (V{"(none)"}));
  EXPECT_EQ(Variants(""), (V{"(none)"}));
}

TEST_F(OcrReaderTest, DamagedOrMissingDictionariesFindNothingAndEnd) {
  EXPECT_EQ(Variants("HARBOUR"), (V{"(none)"}));  // none opened
  const std::string whole = Dictionary({{"HARBOUR", "HARBCUR", "HQRBOUR"}, {"HAVEN", "HAVFN"}});
  // The whole file has 144 bytes. Cuts below 104 fail the header check at opening; longer ones end
  // inside a group or its terminator.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Put(whole.substr(0, cut));
    Variants("HAVEN");  // ends, whatever it finds
    Variants("HARBOUR");
  }
  // Offsets past the end, lengths past the end, a group that never ends.
  std::string bad(kOcrHeaderBytes, '\0');
  // Offset 127 in a file of 113 bytes: the first read is already past the end.
  bad[4 * ('H' - 'A')] = '\x7F';
  Put(bad + "\x30" + ">HARBOUR");
  EXPECT_EQ(Variants("HARBOUR"), (V{"(none)"}));
  bad[4 * ('H' - 'A')] = static_cast<char>(kOcrHeaderBytes);
  // Reads as 111 strings of 26 characters, none a head, until the last length runs past the end.
  Put(bad + std::string(3000, '\x1A'));
  EXPECT_EQ(Variants("HARBOUR"), (V{"(none)"}));
  Put(bad + Lp(">HARBOUR") + std::string(3000, '\x01'));
  EXPECT_TRUE(Ocr_Find_Word("HARBOUR"));
  // The 3000 bytes form 1500 one-character variants, so the limit of 4000 only trips if the reader
  // stops advancing.
  int n = 0;
  while (!Ocr_Next_Variant().empty()) ASSERT_LT(++n, 4000);
}

}  // namespace
}  // namespace kelm
