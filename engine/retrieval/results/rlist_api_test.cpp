/*
 * Drives the list exports as an outside caller would, passing lists by address and references as
 * raw bytes, and checks results through the list's count, its contents and the error flag. Lists
 * made here are dropped at the end of their test, while the current list belongs to the instance
 * and outlives a drop.
 */
#include "engine/retrieval/results/rlist_api.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/list_fixture.h"

namespace kelm {
namespace {

class RlistApi : public test::ListTest {};

TEST_F(RlistApi, WalksAListThroughUnalignedBuffers) {
  TRlist* l = Rlist_Api_Create();
  unsigned char buf[9];
  const TReference refs[] = {{7, 2, 3}, {7, 2, 2}, {4, 1, 1}};
  for (const TReference& r : refs) {
    std::memcpy(buf + 1, &r, 8);
    Rlist_Api_Append_Entry(l, buf + 1);
  }
  int32_t count;
  std::memcpy(&count, l, 4);  // what callers read: the int32 at the start
  EXPECT_EQ(count, 3);
  // 0 and 4 lie just outside 1..3 and must give zeros; the 0x77 fill proves that the call wrote
  // them.
  for (int32_t n = 0; n <= 4; ++n) {
    std::memset(buf, 0x77, sizeof buf);
    Rlist_Api_Get_Entry(l, n, buf + 1);
    TReference got;
    std::memcpy(&got, buf + 1, 8);
    const TReference want = n >= 1 && n <= 3 ? refs[n - 1] : TReference{0, 0, 0};
    EXPECT_EQ(Ref_Key(got), Ref_Key(want)) << n;
  }
  // 24 bytes of layout plus the one-byte shift, so layout byte 14 is q[15].
  unsigned char q[25];
  std::memset(q, 0x5A, sizeof q);
  Rlist_Api_Get_QRB(l, q + 1);
  int32_t v;
  // Documents 7, 7 and 4 make two documents. Slot 3 is skipped because that field is an int16,
  // read separately below.
  const int32_t want[] = {3, 0, 2, 0, 0, 2};  // references, terms, docs, (filtered), sub-find, hits
  const int offsets[] = {0, 4, 8, -1, 16, 20};
  for (int k = 0; k < 6; ++k) {
    if (offsets[k] < 0) continue;
    std::memcpy(&v, q + 1 + offsets[k], 4);
    EXPECT_EQ(v, want[k]) << offsets[k];
  }
  int16_t filtered;
  std::memcpy(&filtered, q + 1 + 12, 2);
  EXPECT_EQ(filtered, 0);
  EXPECT_EQ(q[1 + 14], 0x5A);
  EXPECT_EQ(q[1 + 15], 0x5A);
  Rlist_Api_Drop(l);
}

TEST_F(RlistApi, OperatorsAreLengthPrefixedAndExact) {
  TRlist* a = Rlist_Api_Create();
  TRlist* b = Rlist_Api_Create();
  Rlist_Append_Entry(*a, {5, 1, 1});
  Rlist_Append_Entry(*a, {3, 1, 1});
  Rlist_Append_Entry(*b, {3, 1, 2});
  const unsigned char lower[] = {3, 'a', 'n', 'd'};
  Rlist_Api_Oper(lower, a, b);
  EXPECT_TRUE(Err_Flag());
  EXPECT_EQ(a->count, 2);  // not recognised: A as it was
  // The flag stays set until cleared, and would fail the next check.
  Err_Set_Flag(false);
  const unsigned char upper[] = {3, 'A', 'N', 'D', 'X'};  // the length byte rules
  Rlist_Api_Oper(upper, a, b);
  EXPECT_FALSE(Err_Flag());
  // Document 5 is only in a and goes; document 3 keeps both sides' references, larger first.
  EXPECT_EQ(test::Contents(*a), (oracle::Refs{test::R(3, 1, 2), test::R(3, 1, 1)}));
  // Copying appends and keeps duplicates: 2 + 1 = 3.
  Rlist_Api_Copy_From_To(b, a);
  EXPECT_EQ(a->count, 3);
  Rlist_Api_Exchange(a, b);
  EXPECT_EQ(a->count, 1);
  EXPECT_EQ(b->count, 3);
  Rlist_Api_Empty(b);
  EXPECT_EQ(b->count, 0);
  Rlist_Api_Drop(a);
  Rlist_Api_Drop(b);
}

TEST_F(RlistApi, StrayAddressesAreRefused) {
  TRlist fake{};
  // With a count of 5, entry 1 is in range, so only the address can cause the refusal.
  fake.count = 5;
  unsigned char out[8];
  std::memset(out, 1, sizeof out);
  Rlist_Api_Get_Entry(&fake, 1, out);
  EXPECT_TRUE(Err_Flag());
  for (unsigned char c : out) EXPECT_EQ(c, 0);
  Rlist_Api_Drop(&fake);
  Rlist_Api_Drop(nullptr);
  Rlist_Api_Oper(nullptr, nullptr, nullptr);
  TRlist* cur = Rlist_Api_Current_Rlist();
  Rlist_Api_Drop(cur);  // refused: the current list stays usable
  EXPECT_EQ(Rlist_Api_Current_Rlist(), cur);
  Rlist_Append_Entry(*cur, {2, 1, 1});
  Rlist_Api_Empty(cur);
  EXPECT_EQ(cur->count, 0);
}

}  // namespace
}  // namespace kelm
