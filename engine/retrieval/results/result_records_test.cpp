/*
 * Builds small results from fake documents and hand-written references, then checks the records,
 * relevance, sort orders, summaries and file names that the result store makes of them. SetResult
 * puts a reference list in place as the current result. The tests then ask for records by number,
 * and the store groups references and reads document records only as far as asked. Store, list,
 * error flag and index folder are shared state of the instance, so a test that needs another
 * result closes the current list first, and one that expects an error in a loop clears the flag
 * before each call. Expected figures come from sums worked by hand or from a plain
 * one-step-at-a-time model.
 */
#include "engine/retrieval/results/result_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/dos_date.h"
#include "engine/core/host_messages.h"
#include "engine/core/files/path_forms.h"
#include "engine/core/files/paths.h"
#include "engine/index/database/database.h"
#include "engine/input/reader_state.h"
#include "engine/instance/export_frame.h"
#include "engine/instance/instances.h"
#include "engine/retrieval/results/result_records_store.h"
#include "engine/retrieval/results/result_sort.h"
#include "platform/win/clock.h"
#include "platform/win/window.h"
#include "tests/support/result_fixture.h"

namespace kelm {
namespace {

using test::AddDoc;
using test::FakeDoc;

// The five documents of the fixture get 1 to 5 January 2001 in a mixed order, so that sorting by
// time stamp (5, 2, 9, 3, 7) matches neither the list order nor the document order.
int32_t Stamp(int y, int m, int d, int h = 0) {
  TDosDateTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.hour = static_cast<uint16_t>(h);
  return Dos_Pack_Time(t);
}

// Five documents. Average spacing (distance from paragraph 0, word 0 to the
// first reference, then between references, divided by the references):
//   9: (2,5) (2,4)    (200 + 1) / 2 = 100, 2 references, 1 hit (a phrase)
//   7: (1,10)         100 / 1 = 100, 1 hit
//   5: (3,9) (1,2)    (300 + 200) / 2 = 250, 2 hits
//   3: (1,40) (1,1)   (100 + 39) / 2 = 69, 2 hits
//   2: (1,1)          100, 1 hit
// Largest 250, smallest 69: relevance 20 + Trunc(80 x (250 - avg) / 181).
const std::vector<TReference> kRefs = {{9, 2, 5}, {9, 2, 4}, {7, 1, 10}, {5, 3, 9},
                                       {5, 1, 2}, {3, 1, 40}, {3, 1, 1}, {2, 1, 1}};

// Record n of this result is the n-th of documents 9, 7, 5, 3, 2 until a sort. The documents carry
// deliberate ties for the sort tests: equal words (9 and 5), paths and titles differing only in
// case, and one field that is 7 throughout, which leaves code 11 to the document number alone.
class ResultRecords : public test::ResultTest {
 protected:
  void SetUp() override {
    ResultTest::SetUp();
    AddDoc({9, "C:\\MAIL\\b.TXT", "beta", 300, Stamp(2001, 1, 3), 2, 10, 7, 0});
    AddDoc({7, "C:\\MAIL\\a.txt", "", 100, Stamp(2001, 1, 1), 49, 20, 7, 0});
    AddDoc({5, "D:\\X\\c.doc", "Alpha", 300, Stamp(2001, 1, 5), 25, 30, 7, 10});
    AddDoc({3, "C:\\ARCHIVE\\Z.ZIP", "gamma", 50, Stamp(2001, 1, 2), 2, 40, 7, 20});
    AddDoc({2, "C:\\MAIL\\A.TXT", "alpha", 1000, Stamp(2001, 1, 4), 49, 50, 7, 0});
    // The documents come first, because records with details read them by the numbers in these
    // references.
    SetResult(kRefs);
  }
};

// A new result in the same list with the same counts and the same first and
// last reference is grouped afresh: the groups of the one before would give
// its records the old relevance scale.
TEST_F(ResultRecords, ANewResultOfTheSameShapeIsGroupedAfresh) {
  TRlist& list = CurrentRlist();
  // Index 3 counts from 0, so this is the first reference of document 5. The reference count, the
  // document count, the hits and both end references stay as they were, which are the very things
  // SpacingMemo notes about a list besides its address.
  Rlist_Data(list)[3] = {5, 1, 9};  // document 5: (100 + 7) / 2 = 53
  Res_Compute_Spacing_Range(list);
  EXPECT_EQ(list.spacing_max, 100);
  EXPECT_EQ(list.spacing_min, 53);
  // Document 5 had the largest spacing (250, relevance 20) and now has the smallest: 20 + 80 x
  // (100 - 53) / 47 = 100. A record made from the old group would show it at once.
  EXPECT_EQ(Res_Get_Record(3, false).relevance, 100);
}

// The groups as the rules say them, one reference at a time.
TDocumentHitGroup ModelGroup(const std::vector<TReference>& refs, size_t& k) {
  TDocumentHitGroup g;
  g.document = refs[k].document;
  // The first reference is measured from paragraph 0, word 0, so a document whose only reference
  // lies deep in the text gets a large average.
  TReference prev{g.document, 0, 0};
  // 64 bits are needed: in the unsorted case below each of 3,000 steps crosses 65,535 paragraphs
  // at 100 apiece, about 19.7 thousand million in all, though the average still fits 32 bits.
  int64_t sum = 0;
  for (; k < refs.size() && refs[k].document == g.document; ++k) {
    const TReference& r = refs[k];
    sum += Rlist_Ref_Distance(r, prev);
    ++g.references;
    // In list order a phrase runs backwards, so a reference one word before the previous one in
    // the same paragraph adds no hit: words 6, 5, 4 count as one. A previous word of 0 gives -1,
    // which no word equals. The first reference of a document is therefore counted even at
    // paragraph 0.
    if (!(r.paragraph == prev.paragraph && int32_t{r.word} == int32_t{prev.word} - 1)) ++g.hits;
    prev = r;
  }
  // The division is by at least 1, as the loop takes the reference it started from, and it drops
  // the fraction: 139 / 2 = 69.
  g.average_spacing = static_cast<int32_t>(sum / g.references);
  return g;
}

// Documents of 1 to 3,000 references (so that the pass's four-at-a-time
// steps end at every offset), phrases, paragraphs of 0 and above 32,767,
// words of 0 and 65,535, and an unsorted document whose spacing passes 32 bits.
TEST_F(ResultRecords, GroupsMatchTheRulesForListsOfEveryShape) {
  // A case with docs 0 stands for the single hand-made unsorted document; the other cases draw
  // random references within their limits.
  struct Case {
    const char* what;
    int docs, max_refs;
    uint16_t max_para, max_word;
    bool phrases;
  } cases[] = {
      {"short documents", 300, 9, 5, 40, false},      {"phrases", 200, 40, 3, 60, true},
      {"long documents", 4, 3000, 65535, 65535, false}, {"one paragraph", 50, 200, 0, 65535, true},
      {"large paragraphs", 60, 80, 65535, 3, false}, {"unsorted", 0, 0, 0, 0, false},
  };
  // A fixed seed with plain remainders gives the same lists on each run and library, which the
  // standard distributions would not promise.
  std::mt19937 rng(5);
  for (const auto& c : cases) {
    std::vector<TReference> refs;
    if (c.docs == 0) {
      // A caller's unsorted list: paragraphs far apart at every step, past
      // what 32 bits of one lane hold for the document.
      for (int k = 0; k < 3000; ++k) refs.push_back(TReference{7, static_cast<uint16_t>(k % 2 ? 0 : 65535), 1});
    }
    for (int d = c.docs; d >= 1; --d) {
      const int n = 1 + static_cast<int>(rng() % static_cast<uint32_t>(c.max_refs));
      std::vector<TReference> doc;
      for (int k = 0; k < n; ++k) {
        const auto para = static_cast<uint16_t>(rng() % (uint32_t{c.max_para} + 1));
        const auto word = static_cast<uint16_t>(rng() % (uint32_t{c.max_word} + 1));
        doc.push_back(TReference{d * 3, para, word});
        // Adds the word before about half the time, so a document can have up to twice max_refs
        // references. The test for word 0 keeps the subtraction from wrapping to 65,535.
        if (c.phrases && word > 0 && rng() % 2) doc.push_back(TReference{d * 3, para, static_cast<uint16_t>(word - 1)});
      }
      // Highest key first within the document, and documents are appended from the highest number
      // down, so the whole list is in descending order. Equal references may occur: they lie at
      // distance 0 and each still counts as a hit.
      std::sort(doc.begin(), doc.end(), [](const TReference& a, const TReference& b) { return Ref_Key(a) > Ref_Key(b); });
      refs.insert(refs.end(), doc.begin(), doc.end());
    }
    Res_Free_Records();
    Rlist_Clear(CurrentRlist());
    SetResult(refs);
    std::vector<TDocumentHitGroup> want;
    // There is no step in the loop header because ModelGroup moves k past the document it groups.
    for (size_t k = 0; k < refs.size();) want.push_back(ModelGroup(refs, k));
    int32_t largest = want[0].average_spacing, smallest = want[0].average_spacing;
    for (const auto& g : want) {
      largest = std::max(largest, g.average_spacing);
      smallest = std::min(smallest, g.average_spacing);
    }
    EXPECT_EQ(CurrentRlist().spacing_max, largest) << c.what;
    EXPECT_EQ(CurrentRlist().spacing_min, smallest) << c.what;
    ASSERT_EQ(Res_Document_Count(), static_cast<int32_t>(want.size())) << c.what;
    // One cursor serves the whole walk. Each call of Res_Group_Document_Hits leaves it at the next
    // document's first reference, so a group ended too early or too late upsets the ones after it
    // as well.
    int32_t cursor = 1;
    for (size_t n = 0; n < want.size(); ++n) {
      const TResultRecord& r = Res_Get_Record(static_cast<int32_t>(n + 1), false);
      EXPECT_EQ(r.document, want[n].document) << c.what << " " << n;
      EXPECT_EQ(r.references, want[n].references) << c.what << " " << n;
      EXPECT_EQ(r.hits, want[n].hits) << c.what << " " << n;
      EXPECT_EQ(r.relevance, Res_Relevance(want[n].average_spacing, largest, smallest)) << c.what << " " << n;
      const TDocumentHitGroup g = Res_Group_Document_Hits(CurrentRlist(), cursor);
      EXPECT_EQ(g.average_spacing, want[n].average_spacing) << c.what << " " << n;
      EXPECT_EQ(g.hits, want[n].hits) << c.what << " " << n;
    }
  }
}

TEST_F(ResultRecords, GroupsReferencesIntoRecordsWithHitsAndRelevance) {
  struct Want {
    int32_t doc, refs, hits, first, last, relevance;
  };
  // Spacing 100 gives 20 + Trunc(80 x 150 / 181) = 20 + 66 = 86 for documents 9, 7 and 2. First
  // and last are 1-based positions in the list and meet without gaps from 1 to 8.
  const Want want[] = {{9, 2, 1, 1, 2, 86}, {7, 1, 1, 3, 3, 86}, {5, 2, 2, 4, 5, 20},
                       {3, 2, 2, 6, 7, 100}, {2, 1, 1, 8, 8, 86}};
  EXPECT_EQ(CurrentRlist().spacing_max, 250);
  EXPECT_EQ(CurrentRlist().spacing_min, 69);
  for (int32_t n = 1; n <= 5; ++n) {
    const TResultRecord r = Res_Get_Record(n, false);
    const Want& w = want[n - 1];
    EXPECT_EQ(r.document, w.doc) << n;
    EXPECT_EQ(r.references, w.refs) << n;
    EXPECT_EQ(r.hits, w.hits) << n;
    EXPECT_EQ(r.first_reference, w.first) << n;
    EXPECT_EQ(r.last_reference, w.last) << n;
    EXPECT_EQ(r.relevance, w.relevance) << n;
    EXPECT_EQ(r.details_loaded, 0) << n;
  }
  EXPECT_EQ(test::FakeReads(), 0) << "records without details read no document record";
}

TEST_F(ResultRecords, RecordsAreMadeOnlyAsFarAsAskedAndDetailsOnDemand) {
  Res_Get_Record(2, false);
  EXPECT_EQ(Res_Materialised(), 2);
  // Record 3 has to be made on the way to record 4 and takes its details along with it, while
  // records 1 and 2 keep the bare form they were made in. That accounts for two reads and not
  // four.
  const TResultRecord r = Res_Get_Record(4, true);
  EXPECT_EQ(Res_Materialised(), 4);
  EXPECT_EQ(r.details_loaded, 1);
  EXPECT_EQ(r.path, "C:\\ARCHIVE\\Z.ZIP");
  EXPECT_EQ(r.title, "gamma");
  EXPECT_EQ(r.words, 50);
  EXPECT_EQ(r.bytes, 40);
  EXPECT_EQ(r.first_date, 20);
  EXPECT_EQ(test::FakeReads(), 2) << "records 3 and 4, made with details";
  EXPECT_EQ(Res_Get_Record(1, false).details_loaded, 0);
}

TEST_F(ResultRecords, OutOfRangeRecordIsAllZero) {
  // The numbers lie just outside 1..5 and far beyond it. Asking for such a record is no error, in
  // contrast to removing it or asking for its type.
  for (int32_t n : {0, -1, 6, 1000}) {
    const TResultRecord r = Res_Get_Record(n, true);
    EXPECT_EQ(r.document, 0) << n;
    EXPECT_EQ(r.references, 0) << n;
    EXPECT_TRUE(r.path.empty()) << n;
  }
  EXPECT_FALSE(Err_Flag());
}

// Blocks a result gave back carry the next result's texts; a block a copy of
// the store still shares is never written again, and the pool keeps no more
// than its ceiling.
TEST(ResultTextBlocks, GivenBackBlocksCarryTheNextTextsAndSharedOnesStay) {
  TextBlockPool pool;
  const std::string long_name = std::string("INet: Inbox - a") + std::string(220, ' ') + "   [0000ABCD]";
  ResultTexts first;
  std::vector<std::string_view> kept;
  // Each text has 249 to 251 characters, about 150,000 in all, so more than two blocks of 64 KB
  // are filled. Moving on to a new block must leave the views into earlier ones valid.
  for (int i = 0; i < 600; ++i) kept.push_back(first.Keep(long_name + std::to_string(i), &pool));
  // The copy holds the same blocks by shared pointer but starts with no room of its own, so
  // anything it kept later would go to a new block and not over the texts of the first.
  ResultTexts copy = first;  // shares every block
  first.Clear(&pool);
  EXPECT_EQ(pool.Spare(), 0u) << "blocks a copy shares are not given back";
  // The views outlive the Clear of the object that made them only because the copy still holds
  // their blocks.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(kept[i], long_name + std::to_string(i)) << i;

  // The copy is now the last holder, so its blocks do go back. The views in kept must not be read
  // from here on.
  copy.Clear(&pool);
  const size_t spare = pool.Spare();
  EXPECT_GE(spare, 2u);
  ResultTexts next;
  // These 600 texts come to less than 5,000 characters and fit in one block, hence exactly one
  // fewer spare afterwards.
  for (int i = 0; i < 600; ++i) {
    const std::string text = "next " + std::to_string(i);
    ASSERT_EQ(next.Keep(text, &pool), text) << i;
  }
  EXPECT_EQ(pool.Spare(), spare - 1) << "a block given back was taken";
  EXPECT_EQ(next.Keep(""), std::string_view());

  std::vector<std::shared_ptr<char[]>> many;
  // All 517 blocks are held at once. Taken and given back one at a time, the same block would come
  // round again and the ceiling of 512 would not be reached.
  for (size_t i = 0; i < TextBlockPool::kKeepMax + 5; ++i) many.push_back(pool.Take());
  // The move matters: Give keeps a block only while no one else holds it, and a pointer left
  // behind in the vector would count as another holder.
  for (auto& b : many) pool.Give(std::move(b));
  EXPECT_EQ(pool.Spare(), TextBlockPool::kKeepMax);
}

// A result after another reads its records' names into the blocks the first
// gave back: every name and title is the new document's.
TEST_F(ResultRecords, TheNextResultsNamesAreItsOwn) {
  const std::string pad(200, ' ');
  for (int32_t d = 1; d <= 400; ++d)
    AddDoc({d, "INet: Inbox - message " + std::to_string(d) + pad + "   [" + std::to_string(d) + "]",
            "title " + std::to_string(d), d});
  std::vector<TReference> refs;
  for (int32_t d = 400; d >= 1; --d) refs.push_back({d, 1, 1});
  Rlist_Close_Current();
  SetResult(refs);
  // Details are asked for so that names and titles are really written into the text blocks. Record
  // n is document 401 - n.
  for (int32_t n = 1; n <= 400; ++n) ASSERT_EQ(Res_Get_Record(n, true).title, "title " + std::to_string(401 - n));
  Rlist_Close_Current();
  std::vector<TReference> odd;
  // Only odd documents this time, so a text left over at the same record position belongs to a
  // different document and is noticed: record 1 was document 400 and is now 399.
  for (int32_t d = 399; d >= 1; d -= 2) odd.push_back({d, 1, 1});
  SetResult(odd);
  for (int32_t n = 1; n <= 200; ++n) {
    const int32_t d = 401 - 2 * n;
    const TResultRecord& r = Res_Get_Record(n, true);
    ASSERT_EQ(r.document, d);
    EXPECT_EQ(r.path, "INet: Inbox - message " + std::to_string(d) + pad + "   [" + std::to_string(d) + "]");
    EXPECT_EQ(r.title, "title " + std::to_string(d));
  }
}

// A summary shows each name as the display forms make it, whether the record
// made its shown form with its details or the walk makes it.
TEST_F(ResultRecords, SummariesShowNamesAsTheDisplayFormsMakeThem) {
  const std::string pad(180, ' ');
  const std::string names[] = {
      "INet: Inbox - plain",           "Mapi: Inbox - with (notes.txt)", "OE5: Inbox - tab\there",
      "INet: Inbox - a.zip (b.txt)",   "\xc9T: Inbox - other letters",    "C:\\DOCS\\PACK.ZIP (A.TXT)",
      "C:\\MAIL\\X.EML[3]",           "C:\\DOCS\\PLAIN.TXT"};
  std::vector<TReference> refs;
  std::vector<std::string> paths;
  for (int32_t d = 1200; d >= 1; --d) {
    const std::string& base = names[d % 8];
    // Only names with a colon and a blank get the long padding and the number in brackets; a drive
    // path has a backslash after its colon and is used as it stands, shared by many documents.
    const std::string path = base.find(": ") != std::string::npos ? base + pad + "   [" + std::to_string(d) + "]" : base;
    AddDoc({d, path, "t", 1, Stamp(2001, 1, 1), 2, d, 0, 0});
    refs.push_back({d, 1, 1});
    paths.push_back(path);
  }
  Rlist_Close_Current();
  SetResult(refs);
  // Records are asked for strictly in order, as a host's walk does, over a result long enough for
  // records to be made ahead in batches.
  for (int32_t n = 1; n <= 1200; ++n) {
    uint8_t summary[kSummarySize];
    Res_Api_Get_Document_Record(n, summary);
    const std::string shown = Path_Member_Oem_To_Ansi(Doc_Display_Name(paths[static_cast<size_t>(n - 1)]).view()).str();
    const std::string location(reinterpret_cast<const char*>(summary) + kSummaryLocation, 255);
    // The location is blank-padded and has no terminator, so the full 255 bytes are compared.
    // Names here must show in at most 255 characters, or the unsigned subtraction would wrap.
    ASSERT_EQ(location, shown + std::string(255 - shown.size(), ' ')) << n;
  }
}

// Besides both ends of the scale this covers figures that fall off it. With largest 1 and smallest
// 2147483647 the divisor becomes 1 and the sum far below 20, so 20 is returned; an average of 0
// against 500..1000 would give 180 and is held at 100.
TEST(ResultRelevance, ScaleAndEqualSpacing) {
  EXPECT_EQ(Res_Relevance(69, 250, 69), 100);
  EXPECT_EQ(Res_Relevance(250, 250, 69), 20);
  EXPECT_EQ(Res_Relevance(100, 250, 69), 86);
  EXPECT_EQ(Res_Relevance(40, 40, 40), 20) << "all documents equally spaced";
  // A record made before the range was known stays within the scale.
  EXPECT_EQ(Res_Relevance(500, 1, 2147483647), 20);
  EXPECT_EQ(Res_Relevance(0, 1000, 500), 100);
}

TEST_F(ResultRecords, EqualSpacingGivesTwentyEverywhere) {
  Rlist_Close_Current();
  SetResult({{8, 1, 3}, {6, 1, 3}, {4, 1, 3}});
  // Each document averages 100, so largest less average is 0 and the divisor is raised from 0 to
  // 1: 20 + 0.
  for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(Res_Get_Record(n, false).relevance, 20) << n;
}

// Six records of a real result: "Castro" in a store of 2,500 generated
// messages, their references as the find gave them. Worked by hand:
//   748 (row 1): 800 to (8,457), then 703 within and between paragraphs 8,
//       7 and 6 (gaps capped at 50), 1503 / 30 = 50, the smallest;
//       (8,43) (8,42) is a phrase: 29 hits.
//   2168: 1459 / 24 = 60, 20 + Trunc(80 x 840 / 850) = 99.
//   1610: 1913 / 30 = 63, 20 + Trunc(80 x 837 / 850) = 98.
//   82: one reference at (8,30): 800, 20 + Trunc(80 x 100 / 850) = 29.
//   2236, 545: one reference in paragraph 9: 900, the largest: 20.
// A record of many references deep in a long message still scores near 100:
// the first one's distance from paragraph 0 is shared among them.
TEST_F(ResultRecords, ARealMailResultHasTheFiguresWorkedByHand) {
  Rlist_Close_Current();
  SetResult({
    {2236, 9, 2}, {2168, 9, 41}, {2168, 9, 13}, {2168, 9, 5}, {2168, 8, 183}, {2168, 8, 182}, {2168, 8, 170},
    {2168, 8, 131}, {2168, 8, 125}, {2168, 8, 120}, {2168, 8, 118}, {2168, 8, 110}, {2168, 8, 99}, {2168, 8,
    66}, {2168, 8, 58}, {2168, 8, 52}, {2168, 8, 50}, {2168, 8, 42}, {2168, 7, 40}, {2168, 7, 36}, {2168, 6,
    110}, {2168, 6, 80}, {2168, 6, 54}, {2168, 6, 42}, {2168, 6, 32}, {1610, 10, 194}, {1610, 10, 190}, {1610,
    10, 111}, {1610, 10, 52}, {1610, 10, 17}, {1610, 10, 10}, {1610, 9, 17}, {1610, 9, 14}, {1610, 9, 2},
    {1610, 7, 348}, {1610, 7, 342}, {1610, 7, 341}, {1610, 7, 328}, {1610, 7, 318}, {1610, 7, 262}, {1610, 7,
    255}, {1610, 7, 209}, {1610, 7, 190}, {1610, 7, 167}, {1610, 7, 163}, {1610, 7, 134}, {1610, 7, 109},
    {1610, 7, 70}, {1610, 7, 61}, {1610, 7, 53}, {1610, 7, 18}, {1610, 7, 6}, {1610, 6, 87}, {1610, 6, 81},
    {1610, 6, 71}, {748, 8, 457}, {748, 8, 448}, {748, 8, 446}, {748, 8, 417}, {748, 8, 395}, {748, 8, 376},
    {748, 8, 347}, {748, 8, 323}, {748, 8, 265}, {748, 8, 210}, {748, 8, 205}, {748, 8, 195}, {748, 8, 193},
    {748, 8, 175}, {748, 8, 113}, {748, 8, 110}, {748, 8, 79}, {748, 8, 52}, {748, 8, 43}, {748, 8, 42}, {748,
    8, 39}, {748, 7, 131}, {748, 7, 128}, {748, 7, 98}, {748, 7, 89}, {748, 7, 78}, {748, 7, 30}, {748, 7, 25},
    {748, 6, 61}, {748, 6, 57}, {545, 9, 29}, {82, 8, 30},});
  EXPECT_EQ(CurrentRlist().spacing_max, 900);
  EXPECT_EQ(CurrentRlist().spacing_min, 50);
  struct Want {
    int32_t doc, refs, hits, relevance;
  };
  // Documents 2168 and 1610 also lose one hit each to a phrase: (8,183) (8,182) and (7,342)
  // (7,341).
  const Want want[] = {{2236, 1, 1, 20}, {2168, 24, 23, 99}, {1610, 30, 29, 98},
                       {748, 30, 29, 100}, {545, 1, 1, 20}, {82, 1, 1, 29}};
  for (int32_t n = 1; n <= 6; ++n) {
    const TResultRecord r = Res_Get_Record(n, false);
    const Want& w = want[n - 1];
    EXPECT_EQ(r.document, w.doc) << n;
    EXPECT_EQ(r.references, w.refs) << n;
    EXPECT_EQ(r.hits, w.hits) << n;
    EXPECT_EQ(r.relevance, w.relevance) << n;
  }
  // The relevance order; 2236 and 545 tie and stand higher document first.
  Res_Sort_By_Code(8);
  EXPECT_EQ(Order(), (std::vector<int32_t>{748, 2168, 1610, 82, 2236, 545}));
}

// ---- Sorting ----

struct SortCase {
  int16_t code;
  // Document numbers in the order the records should stand. For code 2 the hits are 2, 2, 1, 1, 1,
  // so 5 and 3 come first, then 9, 7 and 2, each tie with the higher number first.
  std::vector<int32_t> order;
};

class ResultSort : public ResultRecords, public ::testing::WithParamInterface<SortCase> {};

TEST_P(ResultSort, GivesTheKeysOrderAndItsReverse) {
  const SortCase& c = GetParam();
  Res_Sort_By_Code(c.code);
  EXPECT_FALSE(Err_Flag()) << Err_Text_String();
  EXPECT_EQ(Order(), c.order) << "code " << c.code;
  // Negating an int16_t yields an int, hence the cast. The reverse must be exact, ties included,
  // so the document number turns round together with the key.
  Res_Sort_By_Code(static_cast<int16_t>(-c.code));
  std::vector<int32_t> reversed(c.order.rbegin(), c.order.rend());
  EXPECT_EQ(Order(), reversed) << "code " << -c.code;
}

// Ties fall back on the document number, highest first (lowest first when
// reversed); text keys ignore the case of a-z.
INSTANTIATE_TEST_SUITE_P(
    EveryKey, ResultSort,
    ::testing::Values(SortCase{1, {9, 7, 5, 3, 2}},   // document
                      SortCase{2, {5, 3, 9, 7, 2}},   // hits, ties by document
                      SortCase{3, {2, 9, 5, 7, 3}},   // words
                      SortCase{4, {3, 7, 2, 9, 5}},   // path: a.txt and A.TXT tie
                      SortCase{5, {5, 7, 2, 9, 3}},   // extension key
                      SortCase{6, {7, 2, 9, 5, 3}},   // file name
                      SortCase{7, {5, 2, 9, 3, 7}},   // time stamp
                      SortCase{8, {3, 9, 7, 2, 5}},   // relevance
                      SortCase{9, {3, 5, 9, 7, 2}},   // first date
                      SortCase{10, {2, 3, 5, 7, 9}},  // bytes
                      SortCase{11, {9, 7, 5, 3, 2}},  // date indexed: all equal
                      SortCase{12, {7, 5, 2, 9, 3}},  // title: empty first
                      SortCase{13, {9, 5, 3, 7, 2}},  // references
                      SortCase{14, {7, 2, 5, 9, 3}},  // format code
                      SortCase{36, {3, 7, 2, 9, 5}}   // grouping on an unchained index: as 4
                      ));

TEST_F(ResultRecords, SameCodeTwiceSortsOnce) {
  Res_Sort_By_Code(2);
  // Copies are needed here: Res_Get_Record returns a reference into the store, and storing b as
  // record 1 would overwrite a before it was written back.
  TResultRecord a = Res_Get_Record(1, false), b = Res_Get_Record(2, false);
  Res_Store_Record(1, b);
  Res_Store_Record(2, a);
  // The list already carries code 2, so the records stay as they were swapped by hand, with 3
  // before 5. A sort done again would put 5 first; the opposite code does sort.
  Res_Sort_By_Code(2);
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 5, 9, 7, 2}));
  Res_Sort_By_Code(-2);
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 7, 9, 3, 5}));
}

// Number keys over a larger result, with many ties and negative values: the
// key, then the document, highest first (lowest first when reversed).
TEST_F(ResultRecords, NumberKeysOrderByTheKeyThenTheDocument) {
  Rlist_Close_Current();
  std::mt19937 rng(11);
  std::vector<std::pair<int32_t, int32_t>> keyed;  // (bytes, document)
  std::vector<TReference> refs;
  for (int32_t d = 3000; d >= 1; --d) {
    // Forty-one common values over 3,000 documents make many ties, and about one in nine is
    // shifted by half of INT32_MIN, so that keys of very different size and sign meet.
    const int32_t bytes = static_cast<int32_t>(rng() % 41) - 20 + (rng() % 9 == 0 ? INT32_MIN / 2 : 0);
    AddDoc({d, "C:\\D\\" + std::to_string(d) + ".TXT", "t", 1, Stamp(2001, 1, 1), 2, bytes, 0, 0});
    keyed.emplace_back(bytes, d);
    refs.push_back({d, 1, 1});
  }
  SetResult(refs);
  // Comparing pairs with > puts the larger bytes first and, among equals, the higher document,
  // which is the rule the sort has to follow.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a > b; });
  std::vector<int32_t> expected;
  for (const auto& k : keyed) expected.push_back(k.second);
  Res_Sort_By_Code(10);
  EXPECT_EQ(Order(), expected);
  Res_Sort_By_Code(-10);
  EXPECT_EQ(Order(), std::vector<int32_t>(expected.rbegin(), expected.rend()));
  // Every time stamp the same: the document decides.
  Res_Sort_By_Code(7);
  std::vector<int32_t> by_document;
  for (int32_t d = 3000; d >= 1; --d) by_document.push_back(d);
  EXPECT_EQ(Order(), by_document);
}

// A document in two records ties with itself: the sort still orders by the
// key and keeps both records.
TEST_F(ResultRecords, ADocumentInTwoRecordsSortsWithBoth) {
  Rlist_Close_Current();
  // Document 5 stands in two separate runs, so grouping gives it two records, of one and of two
  // references.
  SetResult({{5, 1, 1}, {3, 1, 1}, {5, 2, 1}, {5, 2, 2}});
  Res_Sort_By_Code(10);  // bytes: document 3 40, document 5 30
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 5, 5}));
  const int32_t a = Res_Get_Record(1, false).references, b = Res_Get_Record(2, false).references;
  // Which of the two comes first is left open. A sum of 3 and a product of 2 hold only for 1 and
  // 2, in either order, so neither record was lost or doubled.
  EXPECT_EQ(a + b, 3);
  EXPECT_EQ(a * b, 2);
}

TEST_F(ResultRecords, KeyOutsideTheTableSortsNothingButIsRecorded) {
  // Sorting to ascending numbers first makes the order differ from the list order, so both a stray
  // sort and a return to list order would show.
  Res_Sort_By_Code(-1);
  for (int16_t code : {int16_t{15}, int16_t{0}, int16_t{31}, int16_t{-47}}) {
    Res_Sort_By_Code(code);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 3, 5, 7, 9})) << code;
    EXPECT_EQ(CurrentRlist().sort_code, code);
  }
}

TEST_F(ResultRecords, OnlyDetailKeysReadDocumentRecords) {
  // These keys (document, hits, relevance, references) come from the references alone. The time
  // stamp needs the document records, one read for each of the five.
  for (int16_t code : {int16_t{1}, int16_t{2}, int16_t{8}, int16_t{13}}) Res_Sort_By_Code(code);
  EXPECT_EQ(test::FakeReads(), 0);
  Res_Sort_By_Code(7);
  EXPECT_EQ(test::FakeReads(), 5);
}

TEST_F(ResultRecords, SortOfAnEmptyResultDoesNothing) {
  Rlist_Close_Current();
  Rlist_Current_Rlist();
  Qry_Start_Result_Records();
  Res_Api_Sort(4, 0);
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(Res_Materialised(), 0);
  // Here the code is not recorded, unlike a code outside the table on a result that has documents.
  EXPECT_EQ(CurrentRlist().sort_code, 0);
}

// ---- Summaries ----

int32_t I32At(const uint8_t* p) {
  // Copied by bytes because the summaries are read at odd addresses too.
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::string Field(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Also cuts a longer string down to n, as resize works both ways.
std::string Padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

TEST_F(ResultRecords, SummaryHasItsFixedLayout) {
  // One spare byte on each side of the summary, filled with 0x77, shows a write outside its 428
  // bytes.
  uint8_t s[kSummarySize + 2];
  std::memset(s, 0x77, sizeof s);
  Res_Api_Get_Document_Record(3, s + 1);  // unaligned on purpose
  const uint8_t* p = s + 1;
  EXPECT_EQ(I32At(p + 0), 5);
  EXPECT_EQ(Field(p + 4, 255), Padded("D:\\X\\c.doc", 255));
  EXPECT_EQ(Field(p + 259, 150), Padded("Alpha", 150));
  EXPECT_EQ(Field(p + 409, 3), "   ");
  EXPECT_EQ(I32At(p + 412), 300);
  EXPECT_EQ(I32At(p + 416), 2);
  EXPECT_EQ(I32At(p + 420), 2);
  EXPECT_EQ(I32At(p + 424), 20);
  EXPECT_EQ(s[0], 0x77);
  EXPECT_EQ(s[kSummarySize + 1], 0x77);
}

TEST_F(ResultRecords, DocumentWithoutTitleShowsItsPath) {
  uint8_t s[kSummarySize];
  Res_Api_Get_Document_Record(2, s);
  EXPECT_EQ(Field(s + 259, 150), Padded("C:\\MAIL\\a.txt", 150));
  // The path now stands in for the empty title in the record itself, put there by the summary call
  // before; this request asks for no details.
  EXPECT_EQ(Res_Get_Record(2, false).title, "C:\\MAIL\\a.txt") << "kept in the record";
}

TEST_F(ResultRecords, SummaryOutOfRangeIsZerosAndBlanks) {
  uint8_t s[kSummarySize];
  Res_Api_Get_Document_Record(9, s);
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(I32At(s), 0);
  // The 405 blanks are location, title and the 3 filler bytes less their last: 255 + 150, from
  // offset 4 up to 408.
  EXPECT_EQ(Field(s + 4, 405), std::string(405, ' '));
  for (int off : {412, 416, 420, 424}) EXPECT_EQ(I32At(s + off), 0) << off;
}

TEST_F(ResultRecords, FrontPageSummaryWithoutFrontPageIsAllBlanks) {
  uint8_t s[kSummarySize];
  Res_Api_Get_Document_Record(0, s);
  // Number 0 asks for the front page and not for a record: without one the number fields are
  // blanks as well, where an out-of-range record has zeros.
  EXPECT_EQ(Field(s, kSummarySize), std::string(kSummarySize, ' '));
}

// ---- Single references, removal, document numbers ----

TEST_F(ResultRecords, HitPointerCopiesAReferenceAndRefusesOthers) {
  uint8_t out[9];
  Res_Api_Get_Hit_Pointer(4, out + 1);
  TReference r;
  std::memcpy(&r, out + 1, 8);
  EXPECT_EQ(Ref_Key(r), Ref_Key(TReference{5, 3, 9}));
  // One before the first and one past the last of the eight references. The flag is cleared each
  // time so that the second refusal is not taken for the first, and the 0x55 filling proves that
  // the zero document was written.
  for (int32_t index : {0, 9}) {
    Err_Set_Flag(false);
    Err_Clear_Text();
    std::memset(out, 0x55, sizeof out);
    Res_Api_Get_Hit_Pointer(index, out + 1);
    std::memcpy(&r, out + 1, 8);
    EXPECT_EQ(r.document, 0) << index;
    EXPECT_TRUE(Err_Flag()) << index;
  }
}

// After removing a record, every record still names its own references.
void ExpectRecordsMatchList() {
  // Since each record's range holds only its own document and the lengths add up to the list's
  // count, no reference is left out or claimed twice when the documents differ. A failed ASSERT
  // leaves this helper only, not the test that called it.
  const TRlist& list = CurrentRlist();
  int32_t total = 0;
  for (int32_t n = 1; n <= Res_Document_Count(); ++n) {
    const TResultRecord r = Res_Get_Record(n, false);
    total += r.references;
    ASSERT_EQ(r.last_reference - r.first_reference + 1, r.references) << n;
    for (int32_t i = r.first_reference; i <= r.last_reference; ++i)
      EXPECT_EQ(Rlist_Entry(list, i).document, r.document) << "record " << n << " reference " << i;
  }
  EXPECT_EQ(total, list.count);
}

TEST_F(ResultRecords, RemovingASortedRecordMovesTheOthersReferences) {
  Res_Sort_By_Code(-1);  // 2, 3, 5, 7, 9
  // Record 3 after the sort is not the third document of the list. Removing entries 4 and 5 must
  // move document 3 from 6..7 to 4..5 and document 2 from 8 to 6, while 9 and 7, ahead of the gap,
  // keep theirs.
  Res_Api_Remove_Document_Record(3);  // document 5, references 4 and 5
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 3, 7, 9}));
  EXPECT_EQ(CurrentRlist().count, 6);
  EXPECT_EQ(CurrentRlist().documents, 4);
  ExpectRecordsMatchList();
  Res_Api_Remove_Document_Record(1);  // document 2, the last reference
  EXPECT_EQ(Order(), (std::vector<int32_t>{3, 7, 9}));
  ExpectRecordsMatchList();
}

TEST_F(ResultRecords, RemovingFromAOneDocumentResultChangesNothing) {
  Rlist_Close_Current();
  SetResult({{4, 1, 2}, {4, 1, 1}});
  // The last document left cannot be removed. The call is ignored without an error, unlike a
  // number out of range.
  Res_Api_Remove_Document_Record(1);
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(Res_Document_Count(), 1);
  EXPECT_EQ(CurrentRlist().count, 2);
}

TEST_F(ResultRecords, RemovingAnOutOfRangeRecordIsRefused) {
  for (int32_t n : {0, 6}) {
    Err_Set_Flag(false);
    Err_Clear_Text();
    Res_Api_Remove_Document_Record(n);
    EXPECT_TRUE(Err_Flag()) << n;
    EXPECT_EQ(Res_Document_Count(), 5);
  }
}

TEST_F(ResultRecords, DocumentIdCountsAlongTheListWithoutMakingRecords) {
  char folder[256];
  int32_t number = -1;
  Res_Api_Get_Document_Id(3, folder, &number);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(Res_Materialised(), 0);
  Res_Get_Record(2, false);
  // Two records exist by now, so the fifth document is found by counting on along the list beyond
  // them.
  Res_Api_Get_Document_Id(5, folder, &number);
  EXPECT_EQ(number, 2);
  Res_Sort_By_Code(-1);
  Res_Api_Get_Document_Id(1, folder, &number);
  EXPECT_EQ(number, 2) << "record 1 after the sort";
  EXPECT_FALSE(Err_Flag());
  // Reset so that the last check can tell a refused call, which leaves the output alone, from one
  // that wrote a number.
  number = -1;
  Res_Api_Get_Document_Id(6, folder, &number);
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(Err_Text_String(), "ERROR:  Invalid document number");
  EXPECT_EQ(number, -1);
}

TEST_F(ResultRecords, DocumentTypeReadsTheRecordAndRefusesNoDocument) {
  EXPECT_EQ(Res_Api_Get_Document_Type(2), 49);
  EXPECT_FALSE(Err_Flag());
  EXPECT_EQ(Res_Api_Get_Document_Type(6), 0);
  EXPECT_TRUE(Err_Flag());
}

TEST_F(ResultRecords, AFreshFindStartsTheStoreAfresh) {
  Res_Sort_By_Code(-1);
  Rlist_Close_Current();
  SetResult({{30, 1, 1}, {20, 1, 1}});
  EXPECT_EQ(Res_Materialised(), 0);
  // Neither the ascending order nor the records of the earlier result carry over: the new one
  // stands in list order.
  EXPECT_EQ(Order(), (std::vector<int32_t>{30, 20}));
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// ---- File names of a record's document ----

class ResultFileNames : public test::ResultTest {
 protected:
  void SetUp() override {
    ResultTest::SetUp();
    // The index folder outlasts a test, so TearDown sets it back to empty. Relative names such as
    // the one of document 6 are completed from it.
    Path_Set_Index_Folder("C:\\IDX\\");
    test::AddDoc({6, "DOCS\\SUB\\A.TXT", "", 0, 0, 2});
    test::AddDoc({5, "C:\\DATA\\B.TXT", "", 0, 0, 2});
    test::AddDoc({4, "http://host/page.htm", "", 0, 0, 49});
    test::AddDoc({3, "SALES:ORDERS", "", 0, 0, 45});
    SetResult({{6, 1, 1}, {5, 1, 1}, {4, 1, 1}, {3, 1, 1}});
  }
  void TearDown() override {
    Path_Set_Index_Folder("");
    ResultTest::TearDown();
  }
  std::string Long(int32_t n) {
    // The filling tells an output that was not written from one set to an empty string, a
    // difference the two name calls have when there is no document. The 256 bytes are 255
    // characters and the NUL.
    char out[256] = "unchanged";
    Res_Api_Get_Long_FileName(n, out);
    return out;
  }
  std::string Qualified(int32_t n) {
    char out[256] = "unchanged";
    Res_Api_Get_Fully_Qualified_FileName(n, out);
    return out;
  }
};

TEST_F(ResultFileNames, LongNameKeepsTheStoredDepth) {
  EXPECT_EQ(Long(1), "DOCS\\SUB\\A.TXT") << "a relative name stays relative";
  EXPECT_EQ(Long(2), "C:\\DATA\\B.TXT");
  EXPECT_EQ(Long(3), "http://host/page.htm");
  EXPECT_EQ(Long(9), "");
}

TEST_F(ResultFileNames, FullyQualifiedNameIsUnderTheIndexFolder) {
  EXPECT_EQ(Qualified(1), "C:\\IDX\\DOCS\\SUB\\A.TXT");
  EXPECT_EQ(Qualified(2), "C:\\DATA\\B.TXT");
  EXPECT_EQ(Qualified(3), "http://host/page.htm");
  EXPECT_EQ(Qualified(0), "unchanged");
  EXPECT_EQ(Qualified(9), "unchanged") << "no document: the output is not written";
  EXPECT_FALSE(Err_Flag());
}

TEST_F(ResultFileNames, BaseDirMakesTheDocumentCurrent) {
  char folder[256] = "x";
  Rdr().Format = 7;
  Res_Api_Get_Base_Dir(1, folder);
  EXPECT_EQ(std::string(folder), Db_Folder().str());
  // The reader gets the completed path, while the document record made current keeps the name as
  // stored.
  EXPECT_EQ(Rdr().DocumentPath.view(), "C:\\IDX\\DOCS\\SUB\\A.TXT");
  EXPECT_EQ(Res_Last_Current_Document_Record().Name().view(), "DOCS\\SUB\\A.TXT");
  Res_Api_Get_Base_Dir(4, folder);
  EXPECT_EQ(std::string(folder), "") << "an SQL record has no folder";
  Res_Api_Get_Base_Dir(9, folder);  // no document: the current record stays
  EXPECT_EQ(Res_Last_Current_Document_Record().Name().view(), "SALES:ORDERS");
}

// ---- Interrupting a sort from its busy ping ----

char g_interrupt_err[kErrorTextSize];
plat::LRESULT InterruptProc(void*, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM) {
  // The window procedure has no way to return text, so the message goes to a global buffer that
  // the test reads after the sort.
  Inst_Interrupt_Processing(g_interrupt_err);
  return 0;
}

TEST_F(ResultRecords, InterruptedSortIsNoErrorAndLeavesListOrder) {
  plat::TestClock clock(55 * 100);
  plat::ScopedClock scoped(&clock);
  const plat::HWND window = plat::CreateWindow(&InterruptProc, nullptr);
  Msg_Open_Find_Block();
  char err[kErrorTextSize];
  Api_Run(err, FrameKind::kFull, [&](ApiFrame&) { Res_Api_Sort(-1, window); });
  EXPECT_EQ(err[0], '\0') << std::string(err, 40);
  // The message starts at position 1, after one leading byte. Without this check the test would
  // also pass if the window had never been pinged.
  EXPECT_EQ(std::string(g_interrupt_err).find("Processing Interrupted"), 1u) << "the ping did interrupt";
  EXPECT_EQ(Msg_Progress_Window(), 0);
  EXPECT_EQ(Order(), (std::vector<int32_t>{9, 7, 5, 3, 2}));
  Msg_Close_Find_Block();
  plat::DestroyWindow(window);
  // Had the interrupted sort left its code in the list, this call would be taken for a repeat and
  // would leave the list order in place.
  Res_Sort_By_Code(-1);  // the same code asked again sorts
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 3, 5, 7, 9}));
}

}  // namespace
}  // namespace kelm
