// The plain-language find through the shared engine: sentences reduced to
// their words, combined by closeness (same paragraph, 3, then 12 paragraphs),
// relaxed when nothing holds them all, ranked by relevance; KELM.NLI's noise
// words dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;

// n empty-line-separated filler paragraphs.
std::string Paragraphs(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "filler\n\n";
  return s;
}

const kelm::e2e::HostFiles kDocs = {
    {"near.txt", "alpha beta\n"},
    {"apart.txt", "alpha one two three four five six seven eight beta\n"},
    {"three.txt", "gamma\n\n" + Paragraphs(2) + "delta\n"},
    {"eight.txt", "epsilon\n\n" + Paragraphs(7) + "zeta\n\ngamma\n\n" + Paragraphs(7) + "delta\n"},
    {"far.txt", "kappa\n\n" + Paragraphs(20) + "lambda\n"},
    {"odd.txt", "omega\n"},
    {"rep.txt", "alpha report\n"},
    {"apple.txt", "apple\n"},
    {"berry.txt", "berry\n"},
    {"cherry.txt", "cherry cherry cherry cherry cherry cherry cherry cherry cherry cherry\n"},
    {"post1.txt", "sent by mail\n"},
    {"post2.txt", "mail\n"},
    {"dredge1.txt", "dredging in May\n"},
    {"dredge2.txt", "channel dredging\n"},
};

class EnglishFind : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    HostSession::SetUp();
    dir_ = Open_Index(kDocs, "english");
  }
  // The documents found, in the result's order, by file name; their records
  // too when asked.
  std::vector<std::string> Find(const char* sentence, std::vector<TDocumentSummary>* records = nullptr) {
    TQRB qrb{};
    Perform_English_Find(sentence, 0, &qrb, err_);
    std::vector<std::string> names;
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      TDocumentSummary s;
      Get_Document_Record(n, &s, err_);
      const std::string path = Text(s.location, sizeof s.location);
      names.push_back(path.substr(path.rfind('\\') + 1));
      if (records) records->push_back(s);
    }
    return names;
  }
  using Names = std::vector<std::string>;
  std::string dir_;
};

TEST_F(EnglishFind, WordsAreCombinedByClosenessAndRanked) {
  // Same paragraph: the closer pair ranks first.
  EXPECT_EQ(Find("the alpha and the beta"), (Names{"near.txt", "apart.txt"}));
  EXPECT_EQ(Err(), "");
  // Three paragraphs apart: not in one paragraph, within 3; eight apart
  // needs 12, so only the nearer document is found.
  EXPECT_EQ(Find("gamma delta"), (Names{"three.txt"}));
  EXPECT_EQ(Find("epsilon zeta"), (Names{"eight.txt"}));
  // More than 12 paragraphs apart: leaving a word out finds the other alone.
  EXPECT_EQ(Find("kappa lambda"), (Names{"far.txt"}));
  EXPECT_EQ(Err(), "");
}

TEST_F(EnglishFind, TheOddWordIsLeftOut) {
  // No document holds OMEGA with the others: the first relaxation leaves it
  // out and finds the two that occur together.
  EXPECT_EQ(Find("alpha beta omega"), (Names{"near.txt", "apart.txt"}));
  EXPECT_EQ(Err(), "");
}

TEST_F(EnglishFind, TheWordFarthestFromTheMeanGoesForGood) {
  // No two of the words meet. CHERRY's 10 references are farthest from the
  // mean (4): it goes; of APPLE and BERRY, leaving out the last finds APPLE.
  EXPECT_EQ(Find("apple berry cherry"), (Names{"apple.txt"}));
  EXPECT_EQ(Err(), "");
}

TEST_F(EnglishFind, AWordThatNeverMeetsTheOthersIsLeftOutFromTheLast) {
  // ABOUT, THE and PERMIT begin no word of the index: the sentence is MAIL~
  // and DREDGING~, which no document holds together. Leaving out the last
  // word finds MAIL alone; the dredging documents are not in the answer. One
  // reference each, all equally spaced: every record scores 20, and equal
  // records stand higher document first.
  std::vector<TDocumentSummary> records;
  Names names = Find("mail about the dredging permit", &records);
  ASSERT_EQ(Err(), "");
  ASSERT_EQ(records.size(), 2u);
  for (const TDocumentSummary& s : records) {
    EXPECT_EQ(s.references, 1) << s.document;
    EXPECT_EQ(s.relevance, 20) << s.document;
  }
  EXPECT_GT(records[0].document, records[1].document);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"post1.txt", "post2.txt"}));
}

TEST_F(EnglishFind, NoiseWordsAreDropped) {
  EXPECT_EQ(Find("alpha report"), (Names{"rep.txt"}));
  kelm::test::WriteFile(dir_ + "/KELM.NLI", "REPORTS\r\nwhich\r\n");
  // REPORT is noise (compared stem to stem): ALPHA alone.
  EXPECT_EQ(Find("alpha report").size(), 3u);
  EXPECT_EQ(Err(), "");
  TQRB qrb{};
  for (const char* only_noise : {"the report", "report of the", "the and of", "   ", "xylophone"}) {
    Perform_English_Find(only_noise, 0, &qrb, err_);
    EXPECT_EQ(Err(), " Cannot interpret ... please re-word.") << only_noise;
    EXPECT_EQ(qrb.documents, 0) << only_noise;
  }
}

TEST_F(EnglishFind, TheMagicWordAnswersWithTheIdentification) {
  const Names found = Find("  quambolt ");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(Err(), "");
  TDocumentSummary s;
  Get_Document_Record(1, &s, err_);
  EXPECT_NE(Text(s.location, sizeof s.location).find("(Version "), std::string::npos);
  // The conflation mode is the caller's again: under the plural-only mode
  // REPORTING~ does not reach REPORT, under the light mode of the find it would.
  auto reporting = [&](int32_t mode) {
    intptr_t p = mode, o = 0;
    KELM_Multiplex(12, &p, &o, err_);
    TQRB qrb{};
    Perform_Find("reporting~", 0, 0, &qrb, err_);
    return qrb.documents;
  };
  EXPECT_EQ(reporting(1), 1);
  EXPECT_EQ(reporting(2), 0);
  Find("quambolt");
  Find("alpha report");
  TQRB qrb{};
  Perform_Find("reporting~", 0, 0, &qrb, err_);
  EXPECT_EQ(qrb.documents, 0);
}

TEST(EnglishFindAlone, NeedsAnOpenDatabase) {
  char err[KELM_ERROR_TEXT_SIZE] = "";
  TInstanceInfo info{};
  int16_t handle = 0;
  Init_Instance(0, "C:\\KELM", &info, &handle, err);
  TQRB qrb{};
  Perform_English_Find("alpha", 0, &qrb, err);
  EXPECT_EQ(Text(err), " No database is currently selected");
  Close_Instance(err);
}

}  // namespace
