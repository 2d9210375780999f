/*
 * Tests the search against a scripted fake engine, which returns the document numbers listed for a
 * query and logs engine calls as text. The fixture's link records notification numbers in seen_,
 * so a test can check both what reached the engine and what listeners heard, in order. Tests
 * interested in later steps clear seen_ after activation, which leaves 0, 0, 2 there when
 * something is found.
 */
#include "app/components/kelm_search.h"

#include <gtest/gtest.h>

#include "app/components/kelm_document.h"
#include "app/components/query_translator.h"
#include "app/test_support/fake_engine.h"

namespace kelm {
namespace {

// Four documents exist, but the two scripted queries find 1, 2, 3 and 2, 3. Other query text finds
// nothing unless the test scripts it.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    for (int i = 1; i <= 4; ++i) {
      fake::Document d;
      d.number = i;
      d.location = "C:\\mail\\" + std::to_string(i) + ".eml";
      d.title = "Message " + std::to_string(i);
      fake::GetScript().documents.push_back(d);
    }
    fake::GetScript().finds["cat AND dog"] = {1, 2, 3};
    fake::GetScript().finds["cat"] = {2, 3};
    search_ = std::make_unique<TKELMSearch>();
    search_->SetIndex("C:\\idx");
    link_.handler = [this](TKELMSearch&, uint8_t n) { seen_.push_back(n); };
    search_->AddLink(&link_);
  }
  void TearDown() override {
    // Members are destroyed in reverse order, so link_ and seen_ would go before search_. Ending
    // the search here lets its last notification reach them while they still exist.
    search_.reset();
    fake::Reset();
  }

  std::unique_ptr<TKELMSearch> search_;
  TKELMSearchNotifyLink link_;
  std::vector<uint8_t> seen_;
};

TEST_F(SearchTest, ACommandSearchFindsSortsAndSelectsTheFirstRow) {
  int selected = 0;
  search_->on_selection_change = [&](int32_t row) { selected = row; };
  search_->SetQueryText("cat AND dog");
  // Conflate 2 plus thesaurus 8 gives the flags=10 expected below.
  search_->options = sfConflate | sfThesaurus;
  search_->conflation = TKELMSearchConflation::cfPlurals;
  search_->SetActive(true);
  EXPECT_TRUE(search_->Active());
  EXPECT_EQ(fake::Calls("Perform_Find").back(), "[1] Perform_Find cat AND dog flags=10");
  // cfPlurals is sent as 2; the default, cfBroad, would send 0.
  EXPECT_EQ(fake::Calls("KELM_Multiplex 12").back(), "[1] KELM_Multiplex 12 2");
  // 8 is the default setting, relevance ascending.
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents 8");
  // The engine's result event notifies 0 from inside the find, then activation does.
  EXPECT_EQ(seen_, (std::vector<uint8_t>{0, 0, 2}));
  EXPECT_EQ(selected, 1);
  ASSERT_TRUE(search_->GetDocument(-1));
  EXPECT_EQ(search_->GetDocument(-1)->GetTitle(), "Message 1");
}

TEST_F(SearchTest, NothingFoundGivesNoCurrentDocument) {
  search_->SetQueryText("zebra");
  search_->SetActive(true);
  // With a count of 0, row 0 is out of range, so notification 2 is missing while both
  // notifications of new results still come.
  EXPECT_EQ(seen_, (std::vector<uint8_t>{0, 0}));
  EXPECT_FALSE(search_->GetDocument(-1));
}

TEST_F(SearchTest, WebStyleQueriesAreTranslatedAndRefusalsPassOn) {
  search_->SetSearchType(TKELMSearchType::stGoogle);
  search_->SetQueryText("cat dog");
  search_->SetActive(true);
  EXPECT_EQ(fake::Calls("Perform_Find").back(), "[1] Perform_Find cat AND dog flags=0");
  // A leading minus asks for a NOT join with nothing before it, which the translator refuses.
  // Setting the text just closes the search; the refusal comes at the next activation.
  search_->SetQueryText("-dog");
  EXPECT_FALSE(search_->Active());
  EXPECT_THROW(search_->SetActive(true), TranslateError);
  EXPECT_FALSE(search_->Active());
}

// The engine's text must come through unchanged, and SetActive must take back the active_ it set
// before the find.
TEST_F(SearchTest, AFailingFindLeavesTheSearchInactiveWithTheEnginesText) {
  fake::GetScript().errors["Perform_Find"] = "Unbalanced parentheses";
  search_->SetQueryText("(cat");
  try {
    search_->SetActive(true);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Unbalanced parentheses");
  }
  EXPECT_FALSE(search_->Active());
}

TEST_F(SearchTest, NaturalLanguageSearchesGoToTheEnglishFind) {
  // The script is keyed by the whole sentence because this search type passes the text on as
  // typed, with no translation and no find flags.
  fake::GetScript().finds["cats and dogs"] = {4};
  search_->SetSearchType(TKELMSearchType::stPlainEnglish);
  search_->SetQueryText("cats and dogs");
  search_->SetActive(true);
  EXPECT_EQ(search_->engine().GetDocumentCount(), 1);
  EXPECT_EQ(fake::Calls("Perform_English_Find").size(), 1u);
}

TEST_F(SearchTest, SortByCodeSetsTheSortSettingFromTheCode) {
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  seen_.clear();
  search_->SortByCode(-8);
  EXPECT_EQ(search_->Sort().SortOrder(), TKELMSearchSortOrder::sortRelevance);
  EXPECT_EQ(search_->Sort().Direction(), TKELMSearchSortDirection::dirDescending);
  // A single 3 is seen although the direction setter calls back into SortByCode, because sorting_
  // stops the inner call.
  EXPECT_EQ(seen_, (std::vector<uint8_t>{3}));
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents -8");
  // 14 lies past the last sort order, so the engine receives it while the setting stays at -8.
  search_->SortByCode(14);
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents 14");
  EXPECT_EQ(search_->Sort().GetSortCode(), -8);
  // A change made on the setting sorts as well: Changed hands the new code, 8, to SortByCode.
  search_->Sort().SetDirection(TKELMSearchSortDirection::dirAscending);
  EXPECT_EQ(fake::Calls("Sort_Documents").back(), "[1] Sort_Documents 8");
}

TEST_F(SearchTest, DeferredNotificationsArriveOnceInOrder) {
  search_->BeginUpdate();
  search_->Notify(2);
  search_->Notify(0);
  search_->Notify(2);
  EXPECT_TRUE(seen_.empty());
  search_->EndUpdate();
  // Both 2s share one bit and 0 has the lower number, so three calls end as 0, 2.
  EXPECT_EQ(seen_, (std::vector<uint8_t>{0, 2}));
}

TEST_F(SearchTest, TheSameQueryTextKeepsTheSearchActive) {
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  search_->SetQueryText("cat AND dog");
  EXPECT_TRUE(search_->Active());
  search_->SetKELMPath("C:\\other");
  EXPECT_FALSE(search_->Active());
  // A single close shows that the repeated query text closed nothing and that the new path did.
  EXPECT_EQ(fake::Calls("Close_Database").size(), 1u);
}

TEST_F(SearchTest, NarrowingTakesNoFindFlagsAndNeedsAnActiveSearch) {
  try {
    search_->SearchWithinResults("cat", 0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "There is no search current active");
  }
  search_->options = sfSynonymn | sfConflate;
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  // The options add up to 3, yet narrowing sends 0. Translation leaves a single word as it is, so
  // the scripted "cat" finds documents 2 and 3.
  search_->SearchWithinResults("cat", 2);
  EXPECT_EQ(fake::Calls("Perform_Find").back(), "[1] Perform_Find cat flags=0");
  EXPECT_EQ(search_->engine().GetDocumentCount(), 2);
  EXPECT_EQ(search_->current_row(), 0);
}

// The current document follows the result: a narrowing or a filter makes
// the new first row current; a re-sort keeps the document at its new row.
TEST_F(SearchTest, TheCurrentDocumentFollowsNarrowingFilterAndResort) {
  int selected = 0;
  // This handler chooses a row even from inside the find, so activation has to drop that choice
  // before making its own after the sort.
  search_->on_activate = [&] { search_->SetCurrentDocument(0); };
  search_->on_selection_change = [&](int32_t row) { selected = row; };
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  ASSERT_EQ(search_->GetDocument(-1)->GetDocumentNumber(), 1);
  search_->SearchWithinResults("cat", 0);
  ASSERT_TRUE(search_->GetDocument(-1));
  EXPECT_EQ(search_->GetDocument(-1)->GetDocumentNumber(), 2) << "the narrowed result's first row";
  EXPECT_EQ(search_->current_row(), 0);
  EXPECT_EQ(selected, 1);

  search_->SortByCode(-1);  // documents 3, 2
  EXPECT_EQ(search_->GetDocument(-1)->GetDocumentNumber(), 2);
  // Document 2 moved from row 0 to row 1 and is still the current one.
  EXPECT_EQ(search_->current_row(), 1);

  TKELMFilter filter;
  // The filter keeps document 3 and removes the current document 2, so the new first row is
  // chosen.
  filter.SetCriterion(1, "3.eml");
  search_->engine().AssignFilter(filter);
  search_->engine().ApplyFilter();
  ASSERT_TRUE(search_->GetDocument(-1));
  EXPECT_EQ(search_->GetDocument(-1)->GetDocumentNumber(), 3);
  EXPECT_EQ(search_->current_row(), 0);
}

TEST_F(SearchTest, RowsOutOfRangeLeaveTheCurrentDocument) {
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  seen_.clear();
  // Three results have rows 0 to 2: 3 and -1 are out of range, and 0 is already current.
  search_->SetCurrentDocument(3);
  search_->SetCurrentDocument(-1);
  search_->SetCurrentDocument(0);
  EXPECT_TRUE(seen_.empty());
  search_->SetCurrentDocument(2);
  EXPECT_EQ(seen_, (std::vector<uint8_t>{2}));
  EXPECT_EQ(search_->GetDocument(-1)->GetDocumentNumber(), 3);
}

TEST_F(SearchTest, DestroyingTheSearchEndsItsInstance) {
  search_->SetQueryText("cat AND dog");
  search_->SetActive(true);
  search_.reset();
  EXPECT_EQ(fake::LiveInstances(), 0);
  // The destructor sends 1 last, even after the deactivation has sent it once.
  EXPECT_EQ(seen_.back(), 1);
}

}  // namespace
}  // namespace kelm
