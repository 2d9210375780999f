/*
 * Checks the operators that merge two reference lists, and the three-list field merge, with
 * hand-written cases and with seeded random input compared against model functions or a text
 * corpus. Fill loads the operands, the merge writes its result into the first list, and Contents
 * reads that list back. Expected lists run downwards by document, then paragraph, then word. Where
 * merges are chained, what one step leaves in the header, such as the common mark, the group size
 * and the phrase span, decides how the next one behaves. The error flag and the curfew live
 * outside the lists and also affect merges.
 */
#include "engine/lists/list_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/support/list_fixture.h"

namespace kelm {
namespace {

using oracle::Refs;
using test::Contents;
using test::Fill;
using test::R;

class ListMerge : public test::ListTest {
 protected:
  // Applies an operator token to two lists made from the references.
  Refs Apply(const std::string& op, const Refs& a, const Refs& b, bool a_common = false,
             bool b_common = false) {
    // Fresh lists on each call keep header state from one case out of the next. The result is read
    // from la because the operator overwrites its left operand; lb is only an input here.
    ScopedRlist la, lb;
    Fill(*la, a);
    Fill(*lb, b);
    la->common = a_common;
    lb->common = b_common;
    Rlist_Apply_Operator(op, *la, *lb);
    return Contents(*la);
  }
};

// The two lists share only document 9, while 7 and 3 are in kCat alone and 8 is in kThe alone. A
// real AND, OR or XOR of them therefore differs from both operands, so getting one operand back
// unchanged shows that no merge took place.
const Refs kCat = {R(9, 1, 4), R(7, 2, 2), R(3, 1, 1)};
const Refs kThe = {R(9, 1, 3), R(8, 1, 1)};

TEST_F(ListMerge, CommonWordsAreNeutral) {
  // With cat_left the right operand is marked common and the left one must survive. Otherwise the
  // left one is marked, and the result is the right operand, except for NOT and EXCEPT, which
  // still keep the left list. Both lists hold references, so it is the mark and not an empty list
  // that decides.
  struct Case {
    const char* op;
    bool cat_left;
    Refs want;
  } cases[] = {
      {"AND", true, kCat},     {"AND", false, kCat}, {"NOT", true, kCat}, {"NOT", false, kThe},
      {"OR", true, kCat},      {"OR", false, kCat},  {"XOR", true, kCat}, {"EXCEPT", true, kCat},
      {"/5/", false, kCat},    {"\\\\", true, kCat}, {"..", false, kCat}, {"...", true, kCat},
      {"EXCEPT", false, kThe},
  };
  for (const Case& c : cases) {
    const Refs got = c.cat_left ? Apply(c.op, kCat, kThe, false, true)
                                : Apply(c.op, kThe, kCat, true, false);
    EXPECT_EQ(got, c.want) << c.op << (c.cat_left ? " cat left" : " cat right");
  }
}

TEST_F(ListMerge, EdgeCasesOfTheOperators) {
  const int d = 4;
  // The distance is B's position minus A's, and both bounds are included. For /3/ with A at word
  // 10, B at 13 (+3) and at 7 (-3) match while 14 (+4) does not; /0,3/ refuses 7 because -3 is
  // below 0. For "..", the 9 pairs with the 5 and the 2 is dropped. For "...", the A in paragraph
  // 5 is dropped because no B follows it.
  struct Case {
    const char* name;
    const char* op;
    Refs a, b, want;
  } cases[] = {
      {"xor keeps the document found once", "XOR", {R(5, 1, 2), R(5, 1, 1), R(2, 1, 1)},
       {R(5, 3, 3)}, {R(2, 1, 1)}},
      {"or gives a shared reference once", "OR", {R(3, 1, 1)}, {R(3, 1, 1)}, {R(3, 1, 1)}},
      {"and keeps both in shared documents", "AND", {R(6, 1, 1), R(5, 1, 1)},
       {R(6, 2, 2), R(6, 1, 1), R(4, 1, 1)}, {R(6, 2, 2), R(6, 1, 1)}},
      {"not drops documents of B", "NOT", {R(6, 1, 1), R(5, 1, 1)}, {R(6, 9, 9)}, {R(5, 1, 1)}},
      {"phrase", "|", {R(d, 3, 7)}, {R(d, 3, 8)}, {R(d, 3, 8), R(d, 3, 7)}},
      {"phrase one word too far", "|", {R(d, 3, 7)}, {R(d, 3, 9)}, {}},
      {"phrase in the next paragraph", "|", {R(d, 3, 7)}, {R(d, 4, 8)}, {}},
      {"/3/ three after", "/3/", {R(d, 1, 10)}, {R(d, 1, 13)}, {R(d, 1, 13), R(d, 1, 10)}},
      {"/3/ three before", "/3/", {R(d, 1, 10)}, {R(d, 1, 7)}, {R(d, 1, 10), R(d, 1, 7)}},
      {"/3/ four after", "/3/", {R(d, 1, 10)}, {R(d, 1, 14)}, {}},
      {"/0,3/ before", "/0,3/", {R(d, 1, 10)}, {R(d, 1, 7)}, {}},
      {"W/3 is /3/", "W/3", {R(d, 1, 10)}, {R(d, 1, 7)}, {R(d, 1, 10), R(d, 1, 7)}},
      {"// anywhere in the paragraph", "//", {R(d, 1, 1)}, {R(d, 1, 900)},
       {R(d, 1, 900), R(d, 1, 1)}},
      {"IN within the paragraph", "IN", {R(d, 2, 5)}, {R(d, 2, 1), R(d, 1, 1)},
       {R(d, 2, 5), R(d, 2, 1)}},
      {"\\\\ adjacent paragraph", "\\\\", {R(d, 4, 1)}, {R(d, 5, 1)}, {R(d, 5, 1), R(d, 4, 1)}},
      {"\\\\ two paragraphs away", "\\\\", {R(d, 4, 1)}, {R(d, 6, 1)}, {}},
      {".. pairs the nearest", "..", {R(d, 1, 5), R(d, 1, 2)}, {R(d, 1, 9)},
       {R(d, 1, 9), R(d, 1, 5)}},
      {"... first x to last y", "...", {R(d, 5, 1), R(d, 1, 1)}, {R(d, 3, 1)},
       {R(d, 3, 1), R(d, 1, 1)}},
      {"... no y after any x", "...", {R(d, 5, 1)}, {R(d, 3, 1)}, {}},
      {"TO leaves A", "TO", {R(2, 1, 1)}, {R(3, 1, 1)}, {R(2, 1, 1)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.op, c.a, c.b), c.want) << c.name;
}

TEST_F(ListMerge, PhraseHeaderCountsGroupAndSpan) {
  ScopedRlist x, y, z;
  Fill(*x, {R(4, 3, 7)});
  Fill(*y, {R(4, 3, 8)});
  Fill(*z, {R(4, 3, 9)});
  // The term counts are set by hand so that the sum can be checked: 1 + 1 gives the 2 expected
  // after the first merge.
  x->terms = y->terms = z->terms = 1;
  Rlist_Apply_Operator("|", *x, *y);
  EXPECT_EQ(x->group_size, 2);
  EXPECT_EQ(x->phrase_span, 2);
  EXPECT_EQ(x->terms, 2);
  // The left operand is now a pair ending at word 8, so the next word has to stand at 9. Without
  // common words the group size and the span grow together, here from 2 to 3.
  Rlist_Apply_Operator("|", *x, *z);
  EXPECT_EQ(Contents(*x), (Refs{R(4, 3, 9), R(4, 3, 8), R(4, 3, 7)}));
  EXPECT_EQ(x->group_size, 3);
  EXPECT_EQ(x->phrase_span, 3);
}

TEST_F(ListMerge, CommonWordInsidePhraseKeepsItsPosition) {
  // x the y: y must stand two words after x.
  for (uint16_t yw : {9, 8}) {
    // The common word's list gets no references, only the mark. Merging it widens the phrase by
    // one position without adding a reference to the group, so after x at 7 the next word is
    // expected at 7 + 2 = 9, and the group then counts 2 references rather than 3. A y at 8
    // directly follows x and must fail.
    ScopedRlist x, the, y;
    Fill(*x, {R(4, 3, 7)});
    the->common = 1;
    Fill(*y, {R(4, 3, yw)});
    Rlist_Apply_Operator("|", *x, *the);
    Rlist_Apply_Operator("|", *x, *y);
    if (yw == 9) {
      EXPECT_EQ(Contents(*x), (Refs{R(4, 3, 9), R(4, 3, 7)}));
      EXPECT_EQ(x->group_size, 2);
    } else {
      EXPECT_TRUE(Contents(*x).empty());
    }
  }
}

TEST_F(ListMerge, RangeHeaderGrowsTheGroup) {
  ScopedRlist x, y;
  Fill(*x, {R(4, 1, 5), R(4, 1, 2)});
  Fill(*y, {R(4, 1, 9)});
  // Of the two x references only the one at word 5 pairs with the y at 9, so a group is one x and
  // one y: size 2.
  Rlist_Apply_Operator("..", *x, *y);
  EXPECT_EQ(x->group_size, 2);
}

// Sequences: a ... b ... c over one document each.
TEST_F(ListMerge, ChainedSequencesReadTheLeftOperandsSpanEnds) {
  // Each call runs (a ... b) ... c on new lists. The second merge needs to know where the first
  // one's span ended in each document, which the references alone do not tell; same_document is
  // expected to be 1 once a sequence has been merged.
  auto chain = [&](const Refs& a, const Refs& b, const Refs& c) {
    ScopedRlist la, lb, lc;
    Fill(*la, a);
    Fill(*lb, b);
    Fill(*lc, c);
    Rlist_Apply_Operator("...", *la, *lb);
    EXPECT_EQ(la->same_document, 1);
    Rlist_Apply_Operator("...", *la, *lc);
    return Contents(*la);
  };
  // a at 1, b at 3, c at 2: the only c stands before the first b after an a.
  EXPECT_TRUE(chain({R(1, 1, 1)}, {R(1, 3, 1)}, {R(1, 2, 1)}).empty());
  EXPECT_EQ(chain({R(1, 1, 1)}, {R(1, 3, 1)}, {R(1, 4, 1)}),
            (Refs{R(1, 4, 1), R(1, 3, 1), R(1, 1, 1)}));
  // a ... b ... b: the only b after the first a ended the span.
  EXPECT_TRUE(chain({R(1, 1, 1)}, {R(1, 3, 1)}, {R(1, 3, 1)}).empty());
  // With b at 3 and 5 the first span ends at 3, which leaves the 5 to follow it. Had the span
  // ended at the last b, nothing would come after it and the result would be empty.
  EXPECT_FALSE(chain({R(1, 1, 1)}, {R(1, 5, 1), R(1, 3, 1)}, {R(1, 5, 1), R(1, 3, 1)}).empty());

  // a ... b ... (c ... d) chains on the span ends of a ... b.
  ScopedRlist a, b, c, dd;
  Fill(*a, {R(1, 1, 1)});
  Fill(*b, {R(1, 3, 1)});
  Fill(*c, {R(1, 2, 1)});
  Fill(*dd, {R(1, 9, 1)});
  Rlist_Apply_Operator("...", *a, *b);  // span end (1,3,1)
  Rlist_Apply_Operator("...", *c, *dd);  // span end (1,9,1): not the one to chain on
  // Both operands are sequences here, and the left one's end, 3, is what counts. Chaining on the
  // right one's end, 9, would find nothing after it, and measuring from a at 1 would let in the 2.
  Rlist_Apply_Operator("...", *a, *c);
  // Only d at 9 lies after the end at 3 among (c ... d) = {9, 2}.
  EXPECT_EQ(Contents(*a), (Refs{R(1, 9, 1), R(1, 3, 1), R(1, 1, 1)}));
}

TEST_F(ListMerge, SequenceOfAWordWithItselfStillChains) {
  // x ... x keeps the shared reference once; the document keeps a span end, so
  // a chained sequence on it works instead of failing on a missing end.
  ScopedRlist x, x2, y;
  Fill(*x, {R(2, 4, 1)});
  Fill(*x2, {R(2, 4, 1)});
  Fill(*y, {R(2, 6, 1)});
  Rlist_Apply_Operator("...", *x, *x2);
  EXPECT_EQ(Contents(*x), (Refs{R(2, 4, 1)}));
  EXPECT_NO_THROW(Rlist_Apply_Operator("...", *x, *y));
  // The first merge ended its span at paragraph 4, so the y in paragraph 6 follows it and joins
  // the one reference kept.
  EXPECT_EQ(Contents(*x), (Refs{R(2, 6, 1), R(2, 4, 1)}));
}

TEST_F(ListMerge, ThreeListFieldMerge) {
  // The operands are the field starts, the terms and the field ends, in that order, and the result
  // replaces the first list. A term counts only with a start before it and an end after it, and
  // all three references are then kept. In the last case below, document 5 has ends at paragraph 3
  // and at paragraph 2, word 5; the nearer one closes the field, so the other is absent from the
  // result.
  auto field = [&](const Refs& s, const Refs& t, const Refs& e) {
    ScopedRlist ls, lt, le;
    Fill(*ls, s);
    Fill(*lt, t);
    Fill(*le, e);
    Rlist_Merge_Label_In(*ls, *lt, *le);
    return Contents(*ls);
  };
  EXPECT_EQ(field({R(3, 1, 1)}, {R(3, 2, 1)}, {R(3, 3, 1)}),
            (Refs{R(3, 3, 1), R(3, 2, 1), R(3, 1, 1)}));
  EXPECT_TRUE(field({R(3, 1, 1)}, {R(3, 4, 1)}, {R(3, 3, 1)}).empty());  // term after the end
  EXPECT_TRUE(field({R(3, 5, 1)}, {R(3, 2, 1)}, {R(3, 3, 1)}).empty());  // no start before
  // A field in the next document right after one left open is still found.
  EXPECT_EQ(field({R(5, 1, 1), R(3, 1, 1)}, {R(5, 2, 1), R(3, 2, 1)},
                  {R(5, 3, 1), R(5, 2, 5), R(3, 3, 1)}),
            (Refs{R(5, 2, 5), R(5, 2, 1), R(5, 1, 1), R(3, 3, 1), R(3, 2, 1), R(3, 1, 1)}));
}

TEST_F(ListMerge, MalformedProximityTokens) {
  // One number n stands for the range -n to n, and two numbers are the lower and upper bound as
  // written. With nothing between the delimiters, the slash form spans -65535 to 65535 but the
  // backslash form only -1 to 1. kInvalid is for a token that starts like a proximity operator but
  // lacks its closing delimiter or a number; kNotProximity is for one that does not belong to the
  // given delimiter, and raises no error.
  struct Case {
    const char* token;
    char delim;
    ProximityToken want;
    int32_t lo, hi;
  } cases[] = {
      {"W/O", '/', ProximityToken::kInvalid, 0, 0},  {"/5", '/', ProximityToken::kInvalid, 0, 0},
      {"/", '/', ProximityToken::kInvalid, 0, 0},    {"W/", '/', ProximityToken::kInvalid, 0, 0},
      {"/X/", '/', ProximityToken::kInvalid, 0, 0},  {"/1,Y/", '/', ProximityToken::kInvalid, 0, 0},
      {"/5/", '/', ProximityToken::kValid, -5, 5},   {"/ 0 , 3 /", '/', ProximityToken::kValid, 0, 3},
      {"//", '/', ProximityToken::kValid, -65535, 65535},
      {"\\\\", '\\', ProximityToken::kValid, -1, 1}, {"\\-1,2\\", '\\', ProximityToken::kValid, -1, 2},
      {"W\\2", '\\', ProximityToken::kValid, -2, 2}, {"CAT", '/', ProximityToken::kNotProximity, 0, 0},
      {"/5/", '\\', ProximityToken::kNotProximity, 0, 0},
  };
  for (const Case& c : cases) {
    // The flag and the text outlast a call, so both are reset for each token; otherwise one
    // invalid token would make the flag check fail for the valid ones after it.
    Err_Set_Flag(false);
    Err_Clear_Text();
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(Rlist_Parse_Proximity_Token(c.token, c.delim, lo, hi), c.want) << c.token;
    EXPECT_EQ(Err_Flag(), c.want == ProximityToken::kInvalid) << c.token;
    // The bounds are compared only for valid tokens; the zeros in the other rows are fillers.
    if (c.want == ProximityToken::kValid) {
      EXPECT_EQ(lo, c.lo) << c.token;
      EXPECT_EQ(hi, c.hi) << c.token;
    }
  }
  Err_Clear_Text();
  int32_t lo, hi;
  Rlist_Parse_Proximity_Token("W/O", '/', lo, hi);
  EXPECT_EQ(Err_Text_String(), " Non-numeric quantity in NEAR-BY (\"//\") operator: W/O");
  // Cleared again so that the next comparison sees the message of its own call alone.
  Err_Clear_Text();
  Rlist_Parse_Proximity_Token("/5", '/', lo, hi);
  EXPECT_EQ(Err_Text_String(), " Incomplete NEAR-BY (\"//\") operator: /5");
  // A malformed token leaves A as it was.
  Err_Set_Flag(false);
  // The flag has to be down for this check: a raised flag by itself also leaves A unmerged, as
  // OperatorTokensAreExact shows, and would hide what the malformed token does.
  EXPECT_EQ(Apply("/5", kCat, kThe), kCat);
}

TEST_F(ListMerge, OperatorTokensAreExact) {
  EXPECT_TRUE(Rlist_Is_Operator("AND"));
  EXPECT_FALSE(Rlist_Is_Operator("and"));
  EXPECT_TRUE(Rlist_Is_Operator("/3/"));
  ScopedRlist a, b;
  // An unknown token throws, unlike a malformed proximity token, which raises the error flag and
  // leaves A alone. Lower case is enough to make "and" unknown.
  EXPECT_THROW(Rlist_Apply_Operator("and", *a, *b), FatalError);
  // While the abort flag is set nothing is merged.
  Fill(*a, kCat);
  Fill(*b, kThe);
  Err_Set_Flag(true);
  Rlist_Apply_Operator("AND", *a, *b);
  // A merge would have cut A down to document 9, so finding kCat whole shows that the raised flag
  // stopped it.
  EXPECT_EQ(Contents(*a), kCat);
}

TEST_F(ListMerge, CurfewCutsAMergeResult) {
  Refs a, b;
  // Each of the 40 documents has one reference in each list, at words 1 and 2, so the full OR
  // holds 80. The curfew of 10 keeps the first ten in list order: documents 40 to 36, two
  // references each. The result is cut short rather than thrown away, and the error flag reports
  // the cut.
  for (int k = 40; k >= 1; --k) a.push_back(R(k, 1, 1));
  for (int k = 40; k >= 1; --k) b.push_back(R(k, 1, 2));
  Rlist_Set_Curfew(10);
  const Refs got = Apply("OR", a, b);
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(Err_Text_String(), " OEM defined retrieve list curfew");
  ASSERT_EQ(got.size(), 10u);
  const Refs all = oracle::Or(a, b);
  EXPECT_EQ(got, Refs(all.begin(), all.begin() + 10));
}

// Random lists against the oracle.
struct RandomCase {
  // The operator token goes to the engine and the model computes the expected list from the same
  // two inputs. The numbers bound in the models below are the ranges the tokens stand for, so a
  // change to a token's default range has to be made here too.
  const char* op;
  std::function<Refs(const Refs&, const Refs&)> model;
};

TEST_F(ListMerge, RandomPairsAgreeWithTheOracle) {
  // A fixed seed repeats the same lists on each run. The generator is shared by all the cases, so
  // adding, removing or reordering one changes the lists drawn for those after it.
  std::mt19937 rng(20261215);
  const RandomCase cases[] = {
      {"OR", oracle::Or},
      {"AND", oracle::And},
      {"NOT", oracle::Not},
      {"XOR", oracle::Xor},
      {"EXCEPT", [](const Refs& a, const Refs& b) { return oracle::Except(a, 1, b, 1); }},
      {"/2/", [](const Refs& a, const Refs& b) { return oracle::Near(a, b, -2, 2); }},
      {"/0,3/", [](const Refs& a, const Refs& b) { return oracle::Near(a, b, 0, 3); }},
      {"/-4,-1/", [](const Refs& a, const Refs& b) { return oracle::Near(a, b, -4, -1); }},
      {"//", [](const Refs& a, const Refs& b) { return oracle::Near(a, b, -65535, 65535); }},
      {"IN", [](const Refs& a, const Refs& b) { return oracle::Near(a, b, -32000, 32000); }},
      {"\\\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, -1, 1); }},
      {"\\0\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, 0, 0); }},
      {"\\2\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, -2, 2); }},
      {"\\0,2\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, 0, 2); }},
      {"\\-3,-1\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, -3, -1); }},
      {"\\1,3\\", [](const Refs& a, const Refs& b) { return oracle::ParaNear(a, b, 1, 3); }},
      {"..", [](const Refs& a, const Refs& b) { return oracle::Range(a, 1, b); }},
      {"...", [](const Refs& a, const Refs& b) {
         return oracle::FollowedBy(a, b, nullptr, nullptr);
       }},
  };
  for (const RandomCase& c : cases) {
    // Up to three mismatches are reported for an operator before moving on to the next one.
    // ADD_FAILURE does not end the test, so one broken operator does not hide the others.
    int failures = 0;
    for (int round = 0; round < 1000 && failures < 3; ++round) {
      const Refs a = oracle::RandomRefs(rng, 25, 6, 4, 12);
      const Refs b = oracle::RandomRefs(rng, 25, 6, 4, 12);
      const Refs got = Apply(c.op, a, b);
      const Refs want = c.model(a, b);
      if (got != want) {
        ++failures;
        ADD_FAILURE() << c.op << " round " << round << "\n a " << ::testing::PrintToString(a)
                      << "\n b " << ::testing::PrintToString(b) << "\n got "
                      << ::testing::PrintToString(got) << "\n want "
                      << ::testing::PrintToString(want);
      }
      // This one does end the test: once the flag is up, later merges leave A as it is, and their
      // mismatches would say nothing about the operators.
      ASSERT_FALSE(Err_Flag());
    }
  }
}

TEST_F(ListMerge, RandomChainedSequencesAgreeWithTheOracle) {
  std::mt19937 rng(99);
  for (int round = 0; round < 1000; ++round) {
    const Refs a = oracle::RandomRefs(rng, 12, 4, 5, 6);
    const Refs b = oracle::RandomRefs(rng, 12, 4, 5, 6);
    const Refs c = oracle::RandomRefs(rng, 12, 4, 5, 6);
    // The model keeps span ends by document in a map outside the list. The first call has no
    // earlier ends to start from and records its own in ends; the second starts from those. The
    // engine has to carry the same knowledge from one merge to the next by itself.
    std::map<int32_t, oracle::Ref> ends, ends2;
    const Refs ab = oracle::FollowedBy(a, b, nullptr, &ends);
    const Refs want = oracle::FollowedBy(ab, c, &ends, &ends2);
    ScopedRlist la, lb, lc;
    Fill(*la, a);
    Fill(*lb, b);
    Fill(*lc, c);
    Rlist_Apply_Operator("...", *la, *lb);
    // Checking the intermediate list first tells a wrong first merge from a wrong chaining step.
    ASSERT_EQ(Contents(*la), ab) << round;
    Rlist_Apply_Operator("...", *la, *lc);
    ASSERT_EQ(Contents(*la), want) << round;
  }
}

TEST_F(ListMerge, RandomFieldMergesAgreeWithTheOracle) {
  std::mt19937 rng(5);
  for (int round = 0; round < 1000; ++round) {
    const Refs s = oracle::RandomRefs(rng, 10, 4, 6, 4);
    const Refs t = oracle::RandomRefs(rng, 10, 4, 6, 4);
    const Refs e = oracle::RandomRefs(rng, 10, 4, 6, 4);
    ScopedRlist ls, lt, le;
    Fill(*ls, s);
    Fill(*lt, t);
    Fill(*le, e);
    Rlist_Merge_Label_In(*ls, *lt, *le);
    // The round number in the message, together with the fixed seed, is enough to find the failing
    // lists again.
    ASSERT_EQ(Contents(*ls), oracle::LabelIn(s, t, e)) << round;
  }
}

TEST_F(ListMerge, RandomPhrasesAgreeWithTheCorpus) {
  std::mt19937 rng(11);
  for (int round = 0; round < 1000; ++round) {
    const oracle::Corpus corpus = oracle::RandomCorpus(rng, 5, 3, 12, 4);
    // Numbers 0 to 3 name words of the corpus. A 4 becomes an empty string in the phrase, which
    // below turns into a list with only the common mark.
    std::uniform_int_distribution<int> len(2, 4), word(0, 4);  // 4: a common word
    std::vector<std::string> phrase;
    const int n = len(rng);
    for (int k = 0; k < n; ++k) {
      const int w = word(rng);
      phrase.push_back(w == 4 ? "" : "w" + std::to_string(w));
    }
    ScopedRlist acc;
    Fill(*acc, {});
    bool first = true;
    for (const std::string& w : phrase) {
      ScopedRlist next;
      if (w.empty())
        next->common = 1;
      else
        Fill(*next, corpus.Positions(w));
      if (first) {
        // The first word is swapped in rather than merged, since merging it into the empty
        // accumulator would match nothing. The swap also brings its common mark, so a phrase may
        // begin with a common word.
        Rlist_Swap(*acc, *next);
        first = false;
      } else {
        Rlist_Apply_Operator("|", *acc, *next);
      }
    }
    if (acc->common) continue;  // all common words: nothing to compare
    // Leading and trailing common words do not constrain the engine's phrase.
    size_t lo = 0, hi = phrase.size();
    while (lo < hi && phrase[lo].empty()) ++lo;
    while (hi > lo && phrase[hi - 1].empty()) --hi;
    // Common words inside the phrase stay in the core, because they still fix the distance between
    // the words around them.
    const std::vector<std::string> core(phrase.begin() + lo, phrase.begin() + hi);
    std::string text;
    for (const std::string& w : phrase) text += (w.empty() ? "_" : w) + " ";
    // Only real words add a reference to a group, while the span also counts common words after
    // the first real one, trailing ones included. For "_ w1 _ w2 _", lo is 1 and hi is 4, so the
    // core has 3 entries, the group size is 2 and the span is 5 - 1 = 4.
    size_t words = 0;
    for (const std::string& w : core) words += w.empty() ? 0 : 1;
    ASSERT_EQ(Contents(*acc), corpus.PhraseGroups(core)) << round << " " << text;
    ASSERT_EQ(acc->group_size, static_cast<int16_t>(words)) << text;
    ASSERT_EQ(acc->phrase_span, static_cast<int16_t>(phrase.size() - lo)) << text;
  }
}

// Hit groups: A is a two-word phrase (groups of 2), B a word.
TEST_F(ListMerge, RandomGroupedOperandsAgreeWithTheOracle) {
  std::mt19937 rng(17);
  for (int round = 0; round < 1000; ++round) {
    const oracle::Corpus corpus = oracle::RandomCorpus(rng, 5, 4, 10, 3);
    // All three lists come from one corpus, so w0 and w1 really do stand next to each other in
    // places and the phrase operand is not empty by construction.
    const Refs x = corpus.Positions("w0"), y = corpus.Positions("w1"), z = corpus.Positions("w2");
    const Refs phrase = corpus.PhraseGroups({"w0", "w1"});
    for (const char* op : {"EXCEPT", ".."}) {
      ScopedRlist a, b, c;
      Fill(*a, x);
      Fill(*b, y);
      Fill(*c, z);
      Rlist_Apply_Operator("|", *a, *b);
      // Makes sure the grouped operand is right before it is used, so that a later mismatch points
      // to the second operator.
      ASSERT_EQ(Contents(*a), phrase);
      Rlist_Apply_Operator(op, *a, *c);
      // The 2 tells the model that A's references belong together in pairs and have to be kept or
      // dropped as such. A range adds the z reference to each pair, giving groups of 3; EXCEPT
      // adds nothing and stays at 2.
      const Refs want = std::string(op) == ".." ? oracle::Range(phrase, 2, z)
                                                : oracle::Except(phrase, 2, z, 1);
      ASSERT_EQ(Contents(*a), want) << op << " round " << round;
      EXPECT_EQ(a->group_size, std::string(op) == ".." ? 3 : 2) << op;
    }
  }
}

TEST_F(ListMerge, SkewedListsGallopToTheSameResult) {
  std::mt19937 rng(3);
  // The long list is built once and shared by all the rounds; only the short one is drawn anew.
  // Most operators run with the long list on the left and then on the right, because the side to
  // skip through changes with the order.
  const Refs big = oracle::RandomRefs(rng, 20000, 5000, 3, 5);
  for (int round = 0; round < 20; ++round) {
    const Refs small = oracle::RandomRefs(rng, 8, 5000, 3, 5);
    EXPECT_EQ(Apply("AND", big, small), oracle::And(big, small));
    EXPECT_EQ(Apply("AND", small, big), oracle::And(small, big));
    EXPECT_EQ(Apply("NOT", big, small), oracle::Not(big, small));
    EXPECT_EQ(Apply("NOT", small, big), oracle::Not(small, big));
    EXPECT_EQ(Apply("\\\\", big, small), oracle::ParaNear(big, small, -1, 1));
    EXPECT_EQ(Apply("/2/", small, big), oracle::Near(small, big, -2, 2));
    EXPECT_EQ(Apply("...", big, small), oracle::FollowedBy(big, small, nullptr, nullptr));
    EXPECT_EQ(Apply("...", small, big), oracle::FollowedBy(small, big, nullptr, nullptr));
    EXPECT_EQ(Apply("/2/", big, small), oracle::Near(big, small, -2, 2));
    EXPECT_EQ(Apply("/0,3/", big, small), oracle::Near(big, small, 0, 3));
    EXPECT_EQ(Apply("/0,3/", small, big), oracle::Near(small, big, 0, 3));
    EXPECT_EQ(Apply("//", small, big), oracle::Near(small, big, -65535, 65535));
  }
}

// Phrases of a word in nearly every paragraph with a rare one, in both
// orders and with a grouped operand: the walk skips the paragraphs of one side
// the other lacks (at the start, the end, and runs across list pages).
TEST_F(ListMerge, SkewedPhrasesGallopToTheCorpusPhrases) {
  std::mt19937 rng(23);
  for (int round = 0; round < 40; ++round) {
    oracle::Corpus corpus = oracle::RandomCorpus(rng, 300, 4, 30, 2);
    // One round in four makes "w1" much rarer still, which lengthens the stretches of paragraphs
    // that one side lacks.
    const int keep = round % 4 == 0 ? 2 : 30;  // of a thousand "w1"
    // The replacement is done in the corpus itself, before any positions are read, so the operand
    // lists and the expected phrases come from the same changed text.
    for (auto& [d, paras] : corpus.docs)
      for (auto& para : paras)
        for (std::string& w : para)
          if (w == "w1" && static_cast<int>(rng() % 1000) >= keep) w = "w0";
    // The rare word comes first, last and in the middle. In the three-word phrases the left
    // operand of the second merge is already a list of pairs, so skipping has to move over whole
    // groups and not single references.
    const std::vector<std::vector<std::string>> phrases = {
        {"w0", "w1"}, {"w1", "w0"}, {"w0", "w0", "w1"}, {"w1", "w0", "w0"}, {"w0", "w1", "w0"}};
    for (const auto& words : phrases) {
      ScopedRlist acc;
      Fill(*acc, corpus.Positions(words[0]));
      for (size_t k = 1; k < words.size(); ++k) {
        ScopedRlist next;
        Fill(*next, corpus.Positions(words[k]));
        Rlist_Apply_Operator("|", *acc, *next);
      }
      std::string text;
      for (const std::string& w : words) text += w + " ";
      ASSERT_EQ(Contents(*acc), corpus.PhraseGroups(words)) << round << " " << text;
    }
  }
}

}  // namespace
}  // namespace kelm
