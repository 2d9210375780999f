/*
 * Checks the document bit set from page allocation and byte layout up to sub-finds built from the
 * current list. The lower tests allocate pages directly, while the sub-find tests fill the current
 * list and let the start call size and mark the set. The fixture prepares the lists before each
 * test and releases set and lists afterwards.
 */
#include "engine/index/database/doc_bitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "engine/core/engine_settings.h"
#include "engine/core/instance_state.h"
#include "engine/core/paged_memory.h"
#include "engine/retrieval/results/current_list.h"

namespace kelm {
namespace {

class DocBitmap : public ::testing::Test {
 protected:
  void SetUp() override {
    Vm_Init();
    Rlist_Init_Instance();
  }
  void TearDown() override {
    Zud_End_Sub_Find();
    // Ending a sub-find frees pages only when one is active, so tests that allocate directly need
    // this call.
    Zud_Free_Doc_Bitmap();
    Rlist_Release_All();
  }
};

TEST_F(DocBitmap, PagesFollowTheHighestDocument) {
  struct Case {
    int32_t highest;
    // 131071 is the last bit of page 0 and 131072 the first of page 1; 40,000,000 would need page
    // 305 and is held at 256 pages.
    int pages;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {131071, 1}, {131072, 2}, {33554431, 256},
               {40000000, 256}};
  for (const Case& c : cases) {
    Zud_Alloc_Doc_Bitmap(0, c.highest);
    EXPECT_EQ(Zud_Doc_Bitmap_Pages(), c.pages) << c.highest;
  }
}

TEST_F(DocBitmap, BitLayoutIsLittleEndianWordsPerPage) {
  Zud_Alloc_Doc_Bitmap(0, 131072);
  Zud_Set_Doc_Bit(131072);  // the first bit of the second page
  EXPECT_TRUE(Zud_Test_Doc_Bit(131072));
  EXPECT_FALSE(Zud_Test_Doc_Bit(131071));
  EXPECT_FALSE(Zud_Test_Doc_Bit(0));
  // Setting and clearing bits never resizes the pages, so this reference stays valid to the end of
  // the test.
  const auto& pages = State<SubFindState>().bits.pages;
  EXPECT_EQ(pages[1][0], 1);
  Zud_Set_Doc_Bit(9);  // word 0, bit 9: byte 1, bit 1
  EXPECT_EQ(pages[0][1], 2);
  Zud_Set_Doc_Bit(16 * 5 + 3);  // word 5, bit 3: byte 10
  EXPECT_EQ(pages[0][10], 8);
  Zud_Clear_Doc_Bit(9);
  EXPECT_FALSE(Zud_Test_Doc_Bit(9));
}

TEST_F(DocBitmap, NumbersBeyondItsPagesReadOffAndAreNotWritten) {
  Zud_Alloc_Doc_Bitmap(0xFF, 100);
  // Pages are filled whole, so 131071 reads on although the set was sized for 100.
  for (int32_t n : {100, 131071}) EXPECT_TRUE(Zud_Test_Doc_Bit(n)) << n;
  for (int32_t n : {131072, 40000000, 2147483647, -1, -2147483647 - 1}) {
    Zud_Set_Doc_Bit(n);
    Zud_Clear_Doc_Bit(n);
    EXPECT_FALSE(Zud_Test_Doc_Bit(n)) << n;
  }
  // Writes beyond the end must not have added a page.
  EXPECT_EQ(Zud_Doc_Bitmap_Pages(), 1);
  Zud_Free_Doc_Bitmap();
  EXPECT_FALSE(Zud_Test_Doc_Bit(5));
  Zud_Set_Doc_Bit(5);  // no pages at all: nothing happens
}

TEST_F(DocBitmap, RandomBitsMatchASet) {
  std::mt19937 rng(1);
  // Numbers up to 400,000 spread over four pages, since 400,000 / 131,072 is 3. The fixed seed
  // repeats the same sequence on a given library.
  std::uniform_int_distribution<int32_t> doc(0, 400000);
  Zud_Alloc_Doc_Bitmap(0, 400000);
  std::set<int32_t> on;
  for (int k = 0; k < 20000; ++k) {
    const int32_t n = doc(rng);
    // Two sets to each clear; clearing a number that was never set must also leave both sides
    // equal.
    if (k % 3 == 2) {
      Zud_Clear_Doc_Bit(n);
      on.erase(n);
    } else {
      Zud_Set_Doc_Bit(n);
      on.insert(n);
    }
  }
  for (int k = 0; k < 20000; ++k) {
    const int32_t n = doc(rng);
    ASSERT_EQ(Zud_Test_Doc_Bit(n), on.count(n) == 1) << n;
  }
}

void MakeCurrent(std::initializer_list<int32_t> docs) {
  TRlist* cur = Rlist_Current_Rlist();
  Rlist_Clear(*cur);
  for (int32_t d : docs) Rlist_Append_Entry(*cur, TReference{d, 1, 1});
}

TEST_F(DocBitmap, SubFindMarksTheCurrentListsDocuments) {
  EXPECT_FALSE(Zud_Sub_Find_Active());
  Zud_End_Sub_Find();  // ending when none is active does nothing
  EXPECT_FALSE(Zud_Sub_Find_Active());
  MakeCurrent({9, 9, 5, 2});
  Zud_Start_Sub_Find(CurrentRlist());
  EXPECT_TRUE(Zud_Sub_Find_Active());
  EXPECT_EQ(Zud_Sub_Find_Highest(), 9);
  // Four references but three documents, as 9 occurs twice.
  EXPECT_EQ(Zud_Sub_Find_Documents(), 3);
  for (int32_t d : {9, 5, 2}) EXPECT_TRUE(Zud_Sub_Find_Admits(d)) << d;
  // 8 and 1 lie within the highest document and fail on their bits; 12 and 40,000,000 fail on the
  // comparison with 9.
  for (int32_t d : {8, 1, 12, 40000000}) EXPECT_FALSE(Zud_Sub_Find_Admits(d)) << d;

  // On again replaces the set.
  MakeCurrent({4});
  Zud_Start_Sub_Find(CurrentRlist());
  EXPECT_EQ(Zud_Sub_Find_Highest(), 4);
  EXPECT_FALSE(Zud_Sub_Find_Admits(9));
  EXPECT_TRUE(Zud_Sub_Find_Admits(4));

  Zud_End_Sub_Find();
  EXPECT_FALSE(Zud_Sub_Find_Active());
  EXPECT_TRUE(Zud_Sub_Find_Admits(9));
}

TEST_F(DocBitmap, SubFindSizing) {
  // Out of order on purpose: the switch sizes by the largest document anywhere.
  MakeCurrent({5, 200000, 2});
  Zud_Start_Sub_Find(CurrentRlist());
  // Sized by the first reference, so only page 0 exists and the bit of 200,000 was not stored
  // either.
  EXPECT_EQ(Zud_Sub_Find_Highest(), 5);
  EXPECT_FALSE(Zud_Sub_Find_Admits(200000));  // beyond the highest: no bit tested
  Engine_Settings().whole_list_subfind_sizing = true;
  Zud_Start_Sub_Find(CurrentRlist());
  EXPECT_EQ(Zud_Sub_Find_Highest(), 200000);
  // 200,000 / 131,072 is 1, hence pages 0 and 1.
  EXPECT_EQ(Zud_Doc_Bitmap_Pages(), 2);
  EXPECT_TRUE(Zud_Sub_Find_Admits(200000));

  MakeCurrent({});
  Zud_Start_Sub_Find(CurrentRlist());
  EXPECT_TRUE(Zud_Sub_Find_Active());
  EXPECT_EQ(Zud_Sub_Find_Highest(), 0);
  EXPECT_EQ(Zud_Sub_Find_Documents(), 0);
  // An empty list limits finds to nothing rather than lifting the limit: 1 is above the highest,
  // 0.
  EXPECT_FALSE(Zud_Sub_Find_Admits(1));
}

}  // namespace
}  // namespace kelm
