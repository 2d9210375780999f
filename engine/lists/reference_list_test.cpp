#include "engine/lists/reference_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/lists/list_sort.h"
#include "engine/retrieval/results/query_result_block.h"
#include "tests/support/list_fixture.h"

namespace kelm {
namespace {

using test::Contents;
using test::Fill;
using test::R;

class ReferenceList : public test::ListTest {};

TEST_F(ReferenceList, GrowsToTwoAndAHalfTimesItsPages) {
  ScopedRlist l;
  struct Step {
    int32_t count;
    uint16_t capacity;
  } steps[] = {{1, 1}, {256, 1}, {257, 2}, {512, 2}, {513, 5}, {1281, 12}, {3073, 30}};
  int32_t n = 0;
  for (const Step& s : steps) {
    while (n < s.count) {
      ++n;
      ASSERT_TRUE(Rlist_Append(*l, TReference{100000 - n, 1, 1}));
    }
    EXPECT_EQ(l->capacity, s.capacity) << "after " << s.count;
    EXPECT_EQ(Vm_Page_Count(l->page_block), s.capacity);
  }
  // Every reference survived the moves of the block, in order.
  const TReference* a = Rlist_Data(*l);
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(a[k].document, 100000 - (k + 1));
}

// A list as long as the old ceiling of 65,535 pages without writing it: the
// pages are reserved (memory the test never touches) and the count is set.
void Synthetic_Full_List(TRlist& l, int32_t count) {
  Rlist_Reserve(l, count);
  l.count = count;
  l.documents = 1;
  l.last_document = 1;
}

constexpr int32_t kOldMaxPages = 65535;
constexpr int32_t kOldMaxRefs = kOldMaxPages * kRlistRefsPerPage;  // 16,776,960

TEST_F(ReferenceList, ListsPassTheOldPageCeiling) {
  struct Case {
    const char* what;
    int32_t count;  // references before the append
    bool open;
    int32_t capacity_after;
  } cases[] = {
      // Full at 65,535 pages: the open list grows by one and a half times.
      {"open, at the old ceiling", kOldMaxRefs, true, kOldMaxPages + kOldMaxPages * 15 / 10},
      // A caller's append to a closed list grows it all the same.
      {"closed, at the old ceiling", kOldMaxRefs, false, kOldMaxPages + kOldMaxPages * 15 / 10},
      // The count that marked a freed list is an ordinary count now.
      {"onto the old freed marker", 0xFFFFFF - 1, true, 0xFFFFFF / kRlistRefsPerPage + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedRlist l;
    Synthetic_Full_List(*l, c.count);
    l->open = c.open ? 1 : 0;
    const TReference last{1, 7, 3};
    const bool appended = c.open ? Rlist_Append(*l, last) : Rlist_Append_Entry(*l, last);
    ASSERT_TRUE(appended) << Err_Text_String();
    EXPECT_FALSE(Err_Flag());
    EXPECT_EQ(l->count, c.count + 1);
    EXPECT_FALSE(Rlist_Is_Freed(*l));
    EXPECT_GE(l->capacity, c.capacity_after);
    EXPECT_EQ(Vm_Page_Count(l->page_block), l->capacity);
    EXPECT_EQ(Rlist_Entry(*l, c.count + 1), last);
    EXPECT_EQ(Rlist_Doc_Of_Entry(*l, c.count + 1), 1);
    EXPECT_EQ(l->hits, 1);
  }
}

TEST_F(ReferenceList, ReservePassesTheOldPageCeiling) {
  ScopedRlist l;
  Rlist_Reserve(*l, kOldMaxRefs + 1);
  EXPECT_EQ(l->capacity, kOldMaxPages + 1);
  EXPECT_EQ(Vm_Page_Count(l->page_block), kOldMaxPages + 1);
  // A length beyond what is taken ahead (a count read from a damaged index)
  // reserves no more than that; the list grows past it as it fills.
  Rlist_Reserve(*l, kRlistMaxRefs);
  EXPECT_EQ(l->capacity, kRlistReserveMax / kRlistRefsPerPage);
}

// Memory, not a page count, ends a list: the growth that does not fit is
// error 1000, and the list keeps every reference it held.
TEST_F(ReferenceList, AListThatOutgrowsMemoryIsError1000) {
  struct Limit {
    Limit() { Vm_Set_Block_Limit_For_Testing(size_t{1} << 20); }  // 512 pages
    ~Limit() { Vm_Set_Block_Limit_For_Testing(0); }
  };
  ScopedRlist l;
  std::optional<Limit> limit(std::in_place);
  int32_t appended = 0;
  try {
    for (;;) {
      ASSERT_TRUE(Rlist_Append(*l, TReference{1 << 30, 1, 1}));
      ++appended;
    }
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), kErrMemory);
  }
  limit.reset();
  // Growth goes 1, 2, 5, 12, 30, 75, 187, 467 pages; 1167 would not fit.
  EXPECT_EQ(l->capacity, 467);
  EXPECT_EQ(appended, 467 * kRlistRefsPerPage);
  EXPECT_EQ(l->count, appended);
  EXPECT_EQ(Rlist_Entry(*l, appended).document, 1 << 30);
}

TEST_F(ReferenceList, FreedListsCountBelowEveryListInUse) {
  ScopedRlist l;
  Fill(*l, {R(3, 1, 1)});
  Rlist_Free(*l);
  EXPECT_TRUE(Rlist_Is_Freed(*l));
  EXPECT_LT(l->count, 0);  // a caller walking 1..count reads nothing
  EXPECT_EQ(Rlist_Doc_Of_Entry(*l, 1), 0);
  // Appending to a freed list starts it afresh.
  EXPECT_TRUE(Rlist_Append(*l, TReference{4, 1, 1}));
  EXPECT_EQ(Contents(*l), (oracle::Refs{R(4, 1, 1)}));
}

TEST_F(ReferenceList, CountsHitsAndDocuments) {
  struct Case {
    oracle::Refs refs;
    int32_t hits, docs;
  } cases[] = {
      {{R(5, 2, 9), R(5, 2, 8), R(5, 2, 7)}, 1, 1},
      {{R(5, 2, 9), R(5, 2, 7)}, 2, 1},
      {{R(5, 3, 2), R(4, 3, 1)}, 1, 2},  // the document is not compared
      {{R(5, 1, 1), R(5, 2, 1), R(3, 2, 1)}, 3, 2},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    ScopedRlist l;
    Fill(*l, c.refs);
    EXPECT_EQ(l->hits, c.hits);
    EXPECT_EQ(l->documents, c.docs);
  }
}

TEST_F(ReferenceList, CurfewStopsAtItsCountWithError200) {
  Rlist_Set_Curfew(10);
  ScopedRlist l;
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(Rlist_Append(*l, TReference{50 - k, 1, 1}));
  EXPECT_FALSE(Err_Flag());
  EXPECT_FALSE(Rlist_Append(*l, TReference{1, 1, 1}));
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(Err_Text_String(), " OEM defined retrieve list curfew");
  EXPECT_EQ(l->count, 10);
  // The caller's appends are not held to the curfew.
  EXPECT_TRUE(Rlist_Append_Entry(*l, TReference{1, 1, 1}));
  EXPECT_EQ(l->count, 11);
}

TEST_F(ReferenceList, ReserveKeepsTheContentsAndTheCounts) {
  // Reserved before the first append, in the middle of a page, and below
  // what the list already holds.
  for (const int32_t before : {0, 300, 5000}) {
    ScopedRlist l;
    for (int32_t k = 0; k < before; ++k) ASSERT_TRUE(Rlist_Append(*l, TReference{90000 - k, 1, 1}));
    Rlist_Reserve(*l, before > 4000 ? 10 : 4000);
    EXPECT_GE(int32_t{l->capacity} * kRlistRefsPerPage, std::max(before, 4000)) << before;
    for (int32_t k = before; k < before + 4000; ++k) ASSERT_TRUE(Rlist_Append(*l, TReference{90000 - k, 1, 1}));
    ASSERT_EQ(l->count, before + 4000);
    EXPECT_EQ(l->documents, before + 4000);
    const TReference* a = Rlist_Data(*l);
    for (int32_t k = 0; k < l->count; ++k) ASSERT_EQ(a[k].document, 90000 - k) << before;
  }
}

TEST_F(ReferenceList, RunAppendIsOneAppendAfterAnother) {
  // References with repeated documents and adjacent words, so that the
  // document and hit counts are exercised along with the curfew.
  std::vector<TReference> refs;
  for (int k = 0; k < 2000; ++k)
    refs.push_back(TReference{5000 - k / 3, static_cast<uint16_t>(1 + (k / 6) % 2), static_cast<uint16_t>(100 - k % 3)});
  // Runs inside a page, up to and across page ends and the block's growth
  // (256, 512, 1280 references), and onto a freed list.
  const struct {
    int32_t curfew, before, run;
    bool freed;
  } cases[] = {{0, 0, 600, false},    {0, 10, 300, false},  {10, 0, 20, false},    {10, 4, 6, false},
               {10, 4, 7, false},     {10, 10, 1, false},   {300, 100, 250, false}, {0, 255, 1, false},
               {0, 255, 2, false},    {0, 256, 1, false},   {0, 250, 1500, false},  {0, 1279, 2, false},
               {1281, 1000, 500, false}, {0, 0, 0, false}, {0, 0, 300, true},      {5, 0, 9, true}};
  for (const auto& c : cases) {
    Rlist_Set_Curfew(c.curfew);
    ScopedRlist one, run;
    if (c.freed) {
      ASSERT_TRUE(Rlist_Append(*one, refs[0]));
      ASSERT_TRUE(Rlist_Append(*run, refs[0]));
      Rlist_Free(*one);
      Rlist_Free(*run);
    }
    for (int32_t i = 0; i < c.before; ++i) {
      ASSERT_TRUE(Rlist_Append(*one, refs[static_cast<size_t>(i)]));
      ASSERT_TRUE(Rlist_Append(*run, refs[static_cast<size_t>(i)]));
    }
    int32_t went = 0;
    for (int32_t i = 0; i < c.run && Rlist_Append(*one, refs[static_cast<size_t>(c.before + i)]); ++i) ++went;
    const bool one_flag = Err_Flag();
    const std::string one_text = Err_Text_String();
    Err_Set_Flag(false);
    Err_Clear_Text();
    EXPECT_EQ(Rlist_Append_Run(*run, refs.data() + c.before, c.run), went) << c.curfew << "/" << c.run;
    EXPECT_EQ(Err_Flag(), one_flag) << c.curfew << "/" << c.run;
    EXPECT_EQ(Err_Text_String(), one_text);
    EXPECT_EQ(Contents(*run), Contents(*one));
    EXPECT_EQ(run->documents, one->documents);
    EXPECT_EQ(run->hits, one->hits);
    EXPECT_EQ(run->last_document, one->last_document);
    EXPECT_EQ(run->last_paragraph, one->last_paragraph);
    EXPECT_EQ(run->last_word, one->last_word);
    EXPECT_EQ(run->count, one->count);
    EXPECT_EQ(run->capacity, one->capacity) << c.before << "+" << c.run;
    EXPECT_EQ(run->current_page, one->current_page) << c.before << "+" << c.run;
    EXPECT_EQ(run->page_base, one->page_base);
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  Rlist_Set_Curfew(0);
}

TEST_F(ReferenceList, CountedCopyCountsAsAppendsOneAtATime) {
  // Lengths about the vector steps (four and eight references), documents
  // that wrap with the shift, words at 0 (no word before) and at the top.
  std::mt19937 rng(17);
  const struct {
    const char* what;
    int32_t add;
    uint32_t doc_step, para_max, word_max;
  } cases[] = {{"phrases", 0, 3, 2, 6},           {"one document", 5, 0, 1, 65535},
               {"every reference a document", -3, 1, 65535, 65535},
               {"shifted past 2^31", 0x7FFFFFF0, 2, 3, 4}, {"words about 0", 1, 4, 0, 1}};
  for (const auto& c : cases) {
    for (int32_t n = 0; n <= 41; ++n) {
      for (int round = 0; round < 4; ++round) {
        std::vector<TReference> refs;
        int32_t doc = 1000000;
        for (int32_t k = 0; k < n; ++k) {
          if (c.doc_step > 0 && rng() % 2) doc -= static_cast<int32_t>(rng() % c.doc_step);
          refs.push_back(TReference{doc, static_cast<uint16_t>(rng() % (c.para_max + 1)),
                                    static_cast<uint16_t>(rng() % (c.word_max + 1))});
        }
        // The reference before, already shifted: its document wraps as the copy's do.
        const int32_t shifted = static_cast<int32_t>(1000000u + static_cast<uint32_t>(c.add));
        const TReference before{round % 2 ? doc + 1 : shifted, static_cast<uint16_t>(rng() % 3),
                                static_cast<uint16_t>(rng() % 3)};
        // One append at a time: a new document, and a hit unless the
        // reference is the word before the last one in its paragraph.
        int32_t want_docs = 7, want_hits = 9;
        TReference last = before;
        std::vector<TReference> want;
        for (TReference r : refs) {
          r.document = static_cast<int32_t>(static_cast<uint32_t>(r.document) + static_cast<uint32_t>(c.add));
          want_docs += r.document != last.document;
          want_hits += !(r.paragraph == last.paragraph && int32_t{r.word} + 1 == int32_t{last.word});
          want.push_back(r);
          last = r;
        }
        std::vector<TReference> to(refs.size() + 1, TReference{-1, 1, 1});
        int32_t docs = 7, hits = 9;
        Rlist_Copy_Counted(to.data(), refs.data(), n, c.add, before, docs, hits);
        to.pop_back();
        EXPECT_EQ(docs, want_docs) << c.what << " " << n;
        EXPECT_EQ(hits, want_hits) << c.what << " " << n;
        ASSERT_EQ(to.size(), want.size());
        for (size_t k = 0; k < want.size(); ++k) {
          ASSERT_EQ(to[k].document, want[k].document) << c.what << " " << n << " at " << k;
          ASSERT_EQ(to[k].paragraph, want[k].paragraph) << c.what << " " << n << " at " << k;
          ASSERT_EQ(to[k].word, want[k].word) << c.what << " " << n << " at " << k;
        }
        // In place, as the decode's threads call it.
        std::vector<TReference> same = refs;
        docs = 7, hits = 9;
        Rlist_Copy_Counted(same.data(), same.data(), n, c.add, before, docs, hits);
        EXPECT_EQ(docs, want_docs) << c.what << " in place " << n;
        EXPECT_EQ(hits, want_hits) << c.what << " in place " << n;
        for (size_t k = 0; k < want.size(); ++k) ASSERT_EQ(same[k].document, want[k].document) << c.what << " " << k;
      }
    }
  }
}

TEST_F(ReferenceList, SortsDeduplicatesAndRecounts) {
  ScopedRlist l;
  Fill(*l, {R(2, 1, 1), R(9, 1, 1), R(2, 1, 1), R(9, 3, 2), R(5, 1, 1)});
  Rlist_Sort(*l);
  EXPECT_EQ(Contents(*l), (oracle::Refs{R(9, 3, 2), R(9, 1, 1), R(5, 1, 1), R(2, 1, 1), R(2, 1, 1)}));
  EXPECT_EQ(l->documents, 3);
  EXPECT_EQ(l->last_document, 2);
  EXPECT_EQ(l->open, 0);
  l->terms = 3;
  l->group_size = 2;
  Rlist_Remove_Duplicates(*l);
  EXPECT_EQ(Contents(*l), (oracle::Refs{R(9, 3, 2), R(9, 1, 1), R(5, 1, 1), R(2, 1, 1)}));
  EXPECT_EQ(l->documents, 3);
  EXPECT_EQ(l->hits, 4);
  EXPECT_EQ(l->terms, 3);
  EXPECT_EQ(l->group_size, 2);
}

TEST_F(ReferenceList, AllEqualReferencesDeduplicateToOne) {
  ScopedRlist l;
  Fill(*l, oracle::Refs(700, R(4, 2, 2)));
  Rlist_Remove_Duplicates(*l);
  EXPECT_EQ(l->count, 1);
  EXPECT_EQ(l->documents, 1);
  EXPECT_EQ(l->hits, 1);
}

TEST_F(ReferenceList, EmptyListSortsAndGivesZeroQrb) {
  ScopedRlist l;
  Rlist_Sort(*l);
  Rlist_Remove_Duplicates(*l);
  TQRB q;
  std::memset(&q, 0x5A, sizeof q);
  Rlist_Fill_QRB(*l, q);
  EXPECT_EQ(q.references, 0);
  EXPECT_EQ(q.terms, 0);
  EXPECT_EQ(q.documents, 0);
  EXPECT_EQ(q.filtered, 0);
  EXPECT_EQ(q.subfind_documents, 0);
  EXPECT_EQ(q.hits, 0);
  EXPECT_EQ(q.not_written[0], 0x5A);  // bytes 14 and 15 are not written
}

TEST_F(ReferenceList, RandomSortMatchesTheOracleAcrossPages) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    oracle::Refs refs;
    std::uniform_int_distribution<int> d(1, 300), p(1, 4), w(1, 20);
    const int n = round == 0 ? 100000 : 5000;
    for (int k = 0; k < n; ++k)
      refs.push_back(R(d(rng), static_cast<uint16_t>(p(rng)), static_cast<uint16_t>(w(rng))));
    ScopedRlist l;
    Fill(*l, refs);
    Rlist_Sort(*l);
    EXPECT_EQ(Contents(*l), oracle::Desc(refs));
    EXPECT_EQ(l->documents, static_cast<int32_t>(oracle::Docs(refs).size()));
    Rlist_Remove_Duplicates(*l);
    EXPECT_EQ(Contents(*l), oracle::DescUnique(refs));
  }
}

TEST_F(ReferenceList, ClosedListReadOnePastItsEndIsHarmlessAndFurtherIsInternal) {
  ScopedRlist l;
  Fill(*l, oracle::Refs(256, R(1, 1, 1)));
  ASSERT_EQ(l->capacity, 1);
  EXPECT_NO_THROW(Rlist_Page_In(*l, 257));
  EXPECT_EQ(l->capacity, 1);
  EXPECT_THROW(Rlist_Page_In(*l, 258), FatalError);
}

TEST_F(ReferenceList, ComparisonsFollowTheListRules) {
  ScopedRlist a, b;
  Fill(*a, {R(5, 2, 3)});
  Fill(*b, {R(5, 2, 4)});
  EXPECT_EQ(Rlist_Compare_Entries(*a, 1, *b, 1), 0);
  EXPECT_EQ(Rlist_Compare_Entries(*b, 1, *a, 1), 2);
  EXPECT_EQ(Rlist_Compare_Entries(*a, 1, *a, 1), 1);
  EXPECT_EQ(Rlist_Compare_Entries(*a, 2, *b, 1), 0);  // A past its end is smaller
  EXPECT_EQ(Rlist_Compare_Entries(*a, 1, *b, 2), 2);  // B past its end is smaller
  EXPECT_EQ(Rlist_Compare_Entries_Doc_Para(*a, 1, *b, 1), 1);
  EXPECT_EQ(Rlist_Doc_Of_Entry(*a, 2), 0);
  EXPECT_EQ(Rlist_Ref_Distance({1, 2, 3}, {1, 5, 3}), 300);
  EXPECT_EQ(Rlist_Ref_Distance({1, 2, 3}, {1, 2, 90}), 50);
  EXPECT_EQ(Rlist_Ref_Distance({1, 2, 9}, {1, 2, 3}), 6);
}

TEST_F(ReferenceList, SwapAppendListAndFree) {
  ScopedRlist a, b;
  Fill(*a, {R(9, 1, 1), R(8, 1, 1)});
  Fill(*b, {R(3, 1, 1)});
  a->terms = 2;
  b->terms = 1;
  Rlist_Append_List(*b, *a);
  EXPECT_EQ(Contents(*a), (oracle::Refs{R(9, 1, 1), R(8, 1, 1), R(3, 1, 1)}));
  EXPECT_EQ(a->terms, 3);
  EXPECT_EQ(a->open, 0);
  Rlist_Append_List(*a, *a);  // onto itself: reads what it held before
  EXPECT_EQ(a->count, 6);
  Rlist_Swap(*a, *b);
  EXPECT_EQ(b->count, 6);
  EXPECT_EQ(a->count, 1);
  Rlist_Free(*a);
  EXPECT_EQ(a->count, kRlistFreedCount);
  Rlist_Free(*a);  // a second free gives nothing back twice
  EXPECT_EQ(Vm_Blocks_In_Use(), 1);
}

TEST_F(ReferenceList, ClearKeepsPagesAndRefillsFromTheStart) {
  ScopedRlist l;
  Fill(*l, oracle::Refs(600, R(2, 1, 1)));
  const int16_t block = l->page_block;
  Rlist_Clear(*l);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(l->page_block, block);
  Fill(*l, {R(7, 1, 1)});
  EXPECT_EQ(Contents(*l), (oracle::Refs{R(7, 1, 1)}));
}

TEST_F(ReferenceList, CurrentListAndEmpty) {
  TRlist* cur = Rlist_Current_Rlist();
  EXPECT_EQ(cur, &CurrentRlist());
  Fill(*cur, {R(3, 1, 1), R(2, 1, 1)});
  EXPECT_EQ(Rlist_Current_Rlist()->count, 2);  // a find is open: the same list
  Rlist_Empty(*cur);
  EXPECT_EQ(CurrentRlist().count, 0);
  EXPECT_EQ(CurrentRlist().open, 1);
  EXPECT_EQ(Vm_Blocks_In_Use(), 0);  // its pages were freed

  TRlist* mine = Rlist_Create();
  Fill(*mine, {R(3, 1, 1)});
  Rlist_Empty(*mine);
  EXPECT_EQ(mine->count, 0);
  EXPECT_NE(mine->page_block, 0);  // another list keeps its pages
  EXPECT_TRUE(Rlist_Is_Known(mine));
  Rlist_Drop(&CurrentRlist());  // refused
  EXPECT_TRUE(Rlist_Is_Known(&CurrentRlist()));
  Rlist_Drop(mine);
  EXPECT_FALSE(Rlist_Is_Known(mine));
}

}  // namespace
}  // namespace kelm
