#include "engine/retrieval/browse/viewer_navigation.h"

#include <gtest/gtest.h>

#include <climits>

#include "engine/input/doc_slots.h"
#include "engine/retrieval/results/current_list.h"
#include "tests/support/input_fixture.h"
#include "tests/support/viewer_fixture.h"

namespace kelm {
namespace {

// A document shown by the viewer stand-in, which delivers its text in chunks
// of three bytes: "aa bb cc dd ee ff", hits at words 2 and 5 ("bb" at 3,
// "ee" at 12).
class ViewerNavigationTest : public test::ViewerFixture {
 protected:
  void SetUp() override {
    ViewerFixture::SetUp();
    Doc_Slots_Init();  // the document is shown in the base slot, a valid handle
    Doc_Slot_Switch(1);
    Install(3);
    test::Hits() = {{1, 2}, {1, 5}};
    DocumentHitList().count = 2;
    ASSERT_EQ(Open(test::InputFixture("n.doc", "aa bb cc dd ee ff")), 0);
    handle_ = Doc_Slot_Current();
  }
  void TearDown() override {
    DocumentHitList().count = 0;
    ViewerFixture::TearDown();
    Doc_Slots_Done();
  }
  intptr_t Code(int16_t code, intptr_t p = 0) {
    Viewer_Multiplex(handle_, code, &p);
    return p;
  }
  void Select(int32_t s, int32_t e) { set_(3, 1, s, e, page_); }

  int32_t handle_ = 0;
  int32_t page_ = 3;
};

TEST_F(ViewerNavigationTest, NextHitAsksForTextUntilTheNextHitArrivesThenMovesToE) {
  EXPECT_EQ(Code(9), 3);
  EXPECT_TRUE(Wys_Viewer().hits.empty());
  Code(1);
  EXPECT_EQ(count_(test::kLastMove), 3);
  EXPECT_EQ(count_(test::kLastRequest), 3);  // the last text request rides on the move
  Select(3, 5);
  Code(1);
  EXPECT_EQ(count_(test::kLastMove), 12);
  EXPECT_EQ(Wys_Viewer().hits, (std::vector<int32_t>{3, 12}));
  Select(12, 14);
  const int32_t requests = count_(test::kRequests);
  Code(1);  // every hit known: no text asked for, a move to E
  EXPECT_EQ(count_(test::kLastMove), 14);
  EXPECT_EQ(count_(test::kRequests), requests);
}

TEST_F(ViewerNavigationTest, PreviousHitBeforeTheFirstMovesToS) {
  Code(7);
  EXPECT_EQ(count_(test::kLastMove), 3);
  Select(2, 2);
  Code(2);
  EXPECT_EQ(count_(test::kLastMove), 2);
  Code(12);  // the whole text: both hits known
  Select(13, 14);
  Code(2);
  EXPECT_EQ(count_(test::kLastMove), 12);
}

TEST_F(ViewerNavigationTest, FirstHitWithoutHitsDoesNothing) {
  DocumentHitList().count = 0;
  Code(7);
  EXPECT_EQ(count_(test::kMoves), 0);
  EXPECT_EQ(count_(test::kRequests), 0);
}

TEST_F(ViewerNavigationTest, EndOfDocumentBringsTheRestOnceThenOnlyTheCommand) {
  EXPECT_EQ(Code(14), 0);
  Code(12);
  EXPECT_EQ(count_(test::kLastMove), INT32_MAX);
  EXPECT_EQ(count_(test::kCommands), 1);
  EXPECT_EQ(Code(14), 1);
  EXPECT_EQ(Code(9), 17);
  const int32_t moves = count_(test::kMoves);
  Code(12);
  EXPECT_EQ(count_(test::kMoves), moves);
  EXPECT_EQ(count_(test::kCommands), 2);
}

TEST_F(ViewerNavigationTest, NeighbourBitsPagesAndSelection) {
  const struct {
    int32_t s, e;
    bool whole;
    intptr_t bits;
  } cases[] = {
      {0, 0, false, 0},    // E at 0 never sets bit 1
      {1, 2, false, 1},    // more hits may come
      {5, 6, true, 2 | 1}, // hit 3 before S, hit 12 after E
      {13, 14, true, 2},   // all known, none after E
  };
  for (const auto& c : cases) {
    if (c.whole) Code(12);
    Select(c.s, c.e);
    EXPECT_EQ(Code(5), c.bits) << c.s << "-" << c.e;
  }
  Select(7, 8);
  EXPECT_EQ(Code(13), 7);
  EXPECT_EQ(Code(11, 99), 0);
  EXPECT_EQ(Code(6, -1), 3);
  page_ = -1;
  Select(7, 8);
  EXPECT_EQ(Code(6, 40), 1);  // no page: page 1
  const int32_t moves = count_(test::kMoves);
  Code(3);  // no annotation: no move
  Code(4);
  EXPECT_EQ(count_(test::kMoves), moves);
}

TEST_F(ViewerNavigationTest, ADocumentNotShownLeavesPAsItWas) {
  Line_Close_Document();
  for (int16_t code : {1, 2, 5, 6, 7, 11, 12, 13, 14}) EXPECT_EQ(Code(code, 1234), 1234) << code;
  EXPECT_EQ(Code(9), 0);
}

TEST(ViewerHitReferences, AreTheDocumentHitListInReadingOrder) {
  TRlist& list = DocumentHitList();
  const TRlist saved = list;
  Rlist_Init(list);
  for (TReference r : {TReference{4, 1, 2}, TReference{4, 3, 7}}) Rlist_Append_Entry(list, r);
  EXPECT_EQ(Viewer_Hit_References(), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 7}}));
  Rlist_Free(list);
  list = saved;
}

TEST_F(ViewerNavigationTest, Code10SetsTheOneShotSwitches) {
  Code(10);
  EXPECT_TRUE(Wys_Switches().indexing_read);
  EXPECT_TRUE(Wys_Switches().whole_text);
}

}  // namespace
}  // namespace kelm
