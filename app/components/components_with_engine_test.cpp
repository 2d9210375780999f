// The components against the real engine: an index of generated text files
// made through the wrapper, searched, and read record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "app/components/kelm_document.h"
#include "app/components/kelm_engine.h"
#include "app/components/kelm_search.h"
#include "app/test_support/test_helpers.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class RealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idx_ = test::MakeTempDir("index");
    docs_ = test::MakeTempDir("docs");
    const std::string words[] = {"budget", "meeting", "holiday", "invoice", "garden"};
    for (int i = 0; i < 12; ++i) {
      std::string body = "Subject: note " + std::to_string(i) + "\n\n";
      for (int line = 0; line < 8; ++line)
        body += "line " + std::to_string(line) + " about the " + words[(i + line) % 5] + " and more text\n";
      if (i % 4 == 0) body += "the quarterly budget review is due\n";
      if (i == 4) body += "a zebra crossing\n";
      test::WriteFile(docs_ + "/note" + std::to_string(i) + ".txt", body);
    }
    test::WriteFile(idx_ + "/KELM.CFG", test::TextIndexConfig(docs_));
    test::WriteFile(idx_ + "/KELM.CWD", "");
  }

  std::string idx_, docs_;
};

TEST_F(RealEngineTest, CreatesAnIndexWithProgressSearchesItAndReadsEveryRecord) {
  TKELMEngine engine;
  engine.Open(test::BinaryDir(), "");
  std::set<char> kinds;
  engine.RunIndexFunction(idx_, "CREATE", [&](char kind, const uint8_t*, bool&) { kinds.insert(kind); });
  for (char k : {'A', 'E', 'G'}) EXPECT_TRUE(kinds.count(k)) << k;

  engine.Find("quarterly", 0);
  EXPECT_EQ(engine.GetDocumentCount(), 3);
  engine.Sort(4);  // by path
  std::set<std::string> names;
  for (int row = 0; row < engine.GetDocumentCount(); ++row) {
    auto doc = engine.GetDocument(row);
    names.insert(doc->GetFileName());
    EXPECT_FALSE(doc->GetIsMail());
    EXPECT_GT(doc->GetLineCount(), 8);
    const int32_t hit = doc->NextHitLine(0);
    ASSERT_GT(hit, 0) << doc->GetLocation();
    EXPECT_NE(doc->GetLine(hit).find("\x06quarterly\x02"), std::string::npos) << doc->GetLine(hit);
    EXPECT_EQ(doc->NextHitLine(hit), 0);
    EXPECT_GT(doc->GetFileSize(), 0);
    EXPECT_GT(doc->GetIndexedDate(), 0);
  }
  EXPECT_EQ(names, (std::set<std::string>{"note0.txt", "note4.txt", "note8.txt"}));
  EXPECT_EQ(engine.PositionOfDocument(999), -1);

  auto clone = engine.Clone();
  EXPECT_EQ(clone->GetDocument(0)->GetFileName(), "note0.txt");
}

TEST_F(RealEngineTest, TheSearchComponentRunsOnTheIndex) {
  {
    TKELMEngine engine;
    engine.Open(test::BinaryDir(), "");
    engine.RunIndexFunction(idx_, "CREATE", nullptr);
  }
  TKELMSearch search;
  search.SetKELMPath(test::BinaryDir());
  search.SetIndex(idx_);
  search.SetSearchType(TKELMSearchType::stGoogle);
  search.SetQueryText("quarterly review");
  search.SetActive(true);
  EXPECT_EQ(search.engine().GetDocumentCount(), 3);
  ASSERT_TRUE(search.GetDocument(-1));
  search.SearchWithinResults("zebra", 0);
  EXPECT_EQ(search.engine().GetDocumentCount(), 1);
  EXPECT_EQ(search.engine().GetDocument(0)->GetFileName(), "note4.txt");
  // A phrase in the web style.
  search.SetQueryText("\"quarterly budget review\" zebra");
  search.SetActive(true);
  EXPECT_EQ(search.engine().GetDocumentCount(), 1);
}

// An index of the text files in docs, made in idx by the engine's CREATE.
void CreateTextIndex(TKELMEngine& engine, const std::string& idx, const std::string& docs) {
  test::WriteFile(idx + "/KELM.CFG", test::TextIndexConfig(docs));
  test::WriteFile(idx + "/KELM.CWD", "");
  engine.Open(test::BinaryDir(), "");
  engine.RunIndexFunction(idx, "CREATE", nullptr);
}

// A clone of a result lists its documents in the source's order, whatever
// the sort: what was copied from the list is what the user selected. Every
// document has "quarterly" at other spacings, so relevance tells them apart.
TEST(RealEngineClone, KeepsTheOrderOfEverySortCode) {
  const std::string idx = test::MakeTempDir("index"), docs = test::MakeTempDir("docs");
  for (int i = 0; i < 9; ++i) {
    std::string body = "Subject: report " + std::to_string(i) + "\n\n";
    for (int k = 0; k < 1 + i % 4; ++k) {
      body += "quarterly";
      for (int gap = 0; gap < (i * 7) % 11 + 1; ++gap) body += " filler" + std::to_string(gap);
      body += "\n";
    }
    for (int line = 0; line < i; ++line) body += "padding line " + std::to_string(line) + "\n";
    test::WriteFile(docs + "/r" + std::to_string((i * 5) % 9) + (i % 2 ? ".txt" : ".text"), body);
  }
  TKELMEngine engine;
  CreateTextIndex(engine, idx, docs);
  engine.Find("quarterly", 0);
  ASSERT_EQ(engine.GetDocumentCount(), 9);
  std::set<int32_t> relevances;
  for (int row = 0; row < 9; ++row) relevances.insert(engine.GetDocument(row)->GetRelevance());
  ASSERT_GE(relevances.size(), 4u) << "the fixture's documents should differ in relevance";
  // Every sort code, then a plain-language find that orders its result itself.
  for (int32_t code = -14; code <= 15; ++code) {
    if (code == 0) continue;
    if (code == 15)
      engine.EnglishFind("the quarterly report");
    else
      engine.Sort(code);
    auto clone = engine.Clone();
    ASSERT_EQ(clone->GetDocumentCount(), 9) << code;
    for (int row = 0; row < 9; ++row) {
      auto mine = engine.GetDocument(row), theirs = clone->GetDocument(row);
      EXPECT_EQ(theirs->GetDocumentNumber(), mine->GetDocumentNumber()) << "code " << code << " row " << row;
      EXPECT_EQ(theirs->GetRelevance(), mine->GetRelevance()) << "code " << code << " row " << row;
      EXPECT_EQ(theirs->GetHitCount(), mine->GetHitCount()) << "code " << code << " row " << row;
    }
  }
}

// Relevance and hits worked out from the result's references as the sums
// go: from paragraph 0 word 0, a paragraph apart counts 100 a paragraph, in
// one paragraph the words between, at most 50; a word right after the one
// before it (a phrase) is no hit of its own. The relevance scale runs from the
// largest average spacing (20) to the smallest (100).
TEST(RealEngineRelevance, EveryRecordHasTheFiguresOfItsReferences) {
  const std::string idx = test::MakeTempDir("index"), docs = test::MakeTempDir("docs");
  for (int i = 0; i < 7; ++i) {
    std::string body = "Subject: permit " + std::to_string(i) + "\n\n";
    for (int line = 0; line < 3 + i * 3; ++line) body += "plain words on line " + std::to_string(line) + "\n\n";
    for (int k = 0; k <= i % 3; ++k) body += "the dredging permit was filed" + std::string(i % 2 ? " today" : "") + "\n";
    test::WriteFile(docs + "/m" + std::to_string(i) + ".txt", body);
  }
  TKELMEngine engine;
  CreateTextIndex(engine, idx, docs);
  engine.Find("dredging OR \"dredging permit\" OR filed", 0);
  const int32_t count = engine.GetHitCount();  // the references of the result
  ASSERT_GT(count, 0);
  std::vector<TReference> refs(static_cast<size_t>(count));
  ASSERT_EQ(engine.GetResultEntries(refs.data(), 1, count), count);
  struct Figures { int32_t average = 0, hits = 0; };
  std::map<int32_t, Figures> by_document;
  for (size_t k = 0; k < refs.size();) {
    const int32_t document = refs[k].document;
    int64_t sum = 0, n = 0, hits = 0;
    int32_t pp = 0, pw = 0;
    for (; k < refs.size() && refs[k].document == document; ++k, ++n) {
      const int32_t p = refs[k].paragraph, w = refs[k].word;
      sum += p != pp ? 100 * std::abs(p - pp) : std::min(50, std::abs(w - pw));
      if (!(n > 0 && p == pp && w == pw - 1)) ++hits;
      pp = p;
      pw = w;
    }
    by_document[document] = {static_cast<int32_t>(sum / n), static_cast<int32_t>(hits)};
  }
  int32_t largest = INT32_MIN, smallest = INT32_MAX;
  for (const auto& [d, f] : by_document) {
    largest = std::max(largest, f.average);
    smallest = std::min(smallest, f.average);
  }
  ASSERT_EQ(engine.GetDocumentCount(), static_cast<int32_t>(by_document.size()));
  std::set<int32_t> relevances;
  for (int row = 0; row < engine.GetDocumentCount(); ++row) {
    auto doc = engine.GetDocument(row);
    const Figures& f = by_document.at(doc->GetDocumentNumber());
    const int32_t want = 20 + static_cast<int32_t>(80.0 * (largest - f.average) / std::max(1, largest - smallest));
    EXPECT_EQ(doc->GetRelevance(), want) << doc->GetFileName();
    TDocumentSummary summary{};
    doc->GetSummary(summary);
    EXPECT_EQ(summary.hits, f.hits) << doc->GetFileName();  // the Hit Count column's figure
    relevances.insert(want);
  }
  EXPECT_TRUE(relevances.count(20) && relevances.count(100)) << "the scale's two ends";
  // The relevance order: the higher figure first, the higher document among equals.
  engine.Sort(kRelevanceSortCode);
  for (int row = 1; row < engine.GetDocumentCount(); ++row) {
    auto a = engine.GetDocument(row - 1), b = engine.GetDocument(row);
    EXPECT_TRUE(a->GetRelevance() > b->GetRelevance() ||
                (a->GetRelevance() == b->GetRelevance() && a->GetDocumentNumber() > b->GetDocumentNumber()))
        << row;
  }
}

// Stopped at the scan, before anything is written.
TEST_F(RealEngineTest, StoppingAnUpdateInterruptsItAndReopensTheIndex) {
  TKELMEngine engine;
  engine.Open(test::BinaryDir(), "");
  engine.RunIndexFunction(idx_, "CREATE", nullptr);
  test::WriteFile(docs_ + "/late.txt", "a quarterly letter that came late\n");
  try {
    engine.RunIndexFunction(idx_, "UPDATE", [](char kind, const uint8_t*, bool& stop) { stop = kind == 'A'; });
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Processing Interrupted");
  }
  engine.Find("quarterly", 0);
  EXPECT_EQ(engine.GetDocumentCount(), 3);  // the run left the index as it was
}

}  // namespace
}  // namespace kelm
