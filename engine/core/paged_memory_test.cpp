#include "engine/core/paged_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"

namespace kelm {
namespace {

class PagedMemory : public ::testing::Test {
 protected:
  void SetUp() override { Vm_Init(); }
  void TearDown() override {
    for (int16_t b = 1; b <= kVmBlockCount; ++b)
      if (State<VmState>().blocks[b - 1].in_use) Vm_Free_Block(b);
    Err_Set_Flag(false);  // an error a test provoked is the process's until cleared
    Err_Clear_Text();
  }
};

TEST_F(PagedMemory, TakesTheLowestFreeBlock) {
  EXPECT_EQ(Vm_Alloc_Block(), 1);
  EXPECT_EQ(Vm_Alloc_Block(), 2);
  Vm_Free_Block(1);
  EXPECT_EQ(Vm_Alloc_Block(), 1);
  EXPECT_EQ(Vm_Blocks_In_Use(), 2);
}

TEST_F(PagedMemory, NewBlockHoldsOnePageBeforeAnyGrowth) {
  const int16_t b = Vm_Alloc_Block();
  EXPECT_EQ(Vm_Page_Count(b), 0);
  std::memset(Vm_Page_Address(b, 1), 0xAB, kVmPageBytes);  // ASan checks the extent
  EXPECT_EQ(static_cast<unsigned char*>(Vm_Page(b, 1, 99))[kVmPageBytes - 1], 0xAB);
}

TEST_F(PagedMemory, GrowthAddsPagesAndKeepsContents) {
  Vm_Alloc_Block();
  Vm_Alloc_Block();
  const int16_t b = Vm_Alloc_Block();
  ASSERT_EQ(b, 3);
  std::memset(Vm_Page_Address(b, 1), 7, kVmPageBytes);
  Vm_Grow_Block(b, 2);
  Vm_Grow_Block(b, 3);
  EXPECT_EQ(Vm_Page_Count(b), 5);
  auto* base = static_cast<unsigned char*>(Vm_Page_Address(b, 1));
  EXPECT_EQ(static_cast<unsigned char*>(Vm_Page_Address(b, 5)), base + 4 * kVmPageBytes);
  EXPECT_EQ(base[kVmPageBytes - 1], 7);
  base[5 * kVmPageBytes - 1] = 1;  // the last byte of 10240 is ours
}

TEST_F(PagedMemory, SixtyFirstBlockIsFatalMemoryError) {
  for (int i = 0; i < kVmBlockCount; ++i) Vm_Alloc_Block();
  try {
    Vm_Alloc_Block();
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), kErrMemory);
    EXPECT_NE(std::string(e.what()).find("VM control blocks exhausted"), std::string::npos);
  }
  Err_Set_Flag(false);  // the error stays the process's until cleared
  Err_Clear_Text();
}

TEST_F(PagedMemory, MisusedBlockNumbersAreInternalErrors) {
  const int16_t b = Vm_Alloc_Block();
  Vm_Free_Block(b);
  struct Case {
    const char* tag;
    void (*call)();
  } cases[] = {
      {"HrVm-11", [] { Vm_Free_Block(1); }},
      {"HrVm-06", [] { Vm_Grow_Block(1, 1); }},
      {"HrVm-06", [] { Vm_Grow_Block(61, 1); }},
      {"HrVm-11", [] { Vm_Free_Block(0); }},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.tag << ": no error";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code(), kErrInternal);
      EXPECT_NE(std::string(e.what()).find(c.tag), std::string::npos) << e.what();
    }
  }
}

// A block may pass 2 GB: only the pages the test touches take memory.
TEST_F(PagedMemory, BlocksGrowPastTwoGigabytes) {
  const int16_t b = Vm_Alloc_Block();
  constexpr int32_t kPages = (int32_t{1} << 30) / kVmPageBytes * 2 + 512;  // 2 GB and 1 MB
  Vm_Grow_Block(b, kPages);
  EXPECT_EQ(Vm_Page_Count(b), kPages);
  auto* last = static_cast<unsigned char*>(Vm_Page_Address(b, kPages));
  last[kVmPageBytes - 1] = 9;
  EXPECT_EQ(last[kVmPageBytes - 1], 9);
}

// A large object given back is the next large block's, of its size or less,
// with what that block held before its growth; a larger block, or a small
// one, has an object of its own.
TEST_F(PagedMemory, ALargeObjectGivenBackIsTheNextLargeBlocks) {
  constexpr int32_t kLarge = (10 << 20) / kVmPageBytes;
  const int16_t a = Vm_Alloc_Block();
  Vm_Grow_Block(a, kLarge);
  auto* object = static_cast<unsigned char*>(Vm_Page_Address(a, 1));
  Vm_Free_Block(a);
  const int16_t small = Vm_Alloc_Block();
  Vm_Grow_Block(small, 4);
  EXPECT_NE(Vm_Page_Address(small, 1), object);
  const int16_t b = Vm_Alloc_Block();
  Vm_Grow_Block(b, 2);
  std::memset(Vm_Page_Address(b, 1), 0x5A, 2 * kVmPageBytes);
  Vm_Grow_Block(b, kLarge - 1000);
  EXPECT_EQ(Vm_Page_Address(b, 1), object);
  const auto* first = static_cast<unsigned char*>(Vm_Page_Address(b, 1));
  EXPECT_EQ(first[0], 0x5A);
  EXPECT_EQ(first[2 * kVmPageBytes - 1], 0x5A);
  Vm_Grow_Block(b, 998);  // within the object: it stays where it is
  EXPECT_EQ(Vm_Page_Address(b, 1), object);
  static_cast<unsigned char*>(Vm_Page_Address(b, kLarge))[kVmPageBytes - 1] = 7;
  Vm_Grow_Block(b, 10);  // past it: a growth as any other
  EXPECT_EQ(static_cast<unsigned char*>(Vm_Page_Address(b, kLarge))[kVmPageBytes - 1], 7);
  EXPECT_EQ(static_cast<unsigned char*>(Vm_Page_Address(b, 1))[0], 0x5A);
  Vm_Free_Block(b);
  const int16_t c = Vm_Alloc_Block();
  Vm_Grow_Block(c, 2 * kLarge);  // more than the kept object holds
  static_cast<unsigned char*>(Vm_Page_Address(c, 2 * kLarge))[kVmPageBytes - 1] = 1;
  EXPECT_EQ(Vm_Page_Count(c), 2 * kLarge);
}

TEST_F(PagedMemory, PageCountsPastTheirRangeAreError1000) {
  const int16_t b = Vm_Alloc_Block();
  Vm_Grow_Block(b, 1);
  try {
    Vm_Grow_Block(b, INT32_MAX);
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), kErrMemory);
  }
  EXPECT_EQ(Vm_Page_Count(b), 1);  // the block is as it was
}

TEST_F(PagedMemory, CheckFreedReleasesLeftoversAndReportsThem) {
  EXPECT_NO_THROW(Vm_Check_Freed());
  Vm_Alloc_Block();
  Vm_Alloc_Block();
  EXPECT_THROW(Vm_Check_Freed(), FatalError);
  EXPECT_EQ(Vm_Blocks_In_Use(), 0);
}

TEST_F(PagedMemory, WorkAreaIsFixedSize) {
  void* h = nullptr;
  void* p = Vm_Alloc_Work_Area(&h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, h);
  std::memset(p, 1, kVmWorkAreaBytes);
  Vm_Free_Work_Area(h);
}

TEST_F(PagedMemory, InstancesHaveTheirOwnTables) {
  StateSet a, b;
  SetCurrentStateSet(&a);
  Vm_Init();
  EXPECT_EQ(Vm_Alloc_Block(), 1);
  SetCurrentStateSet(&b);
  Vm_Init();
  EXPECT_EQ(Vm_Alloc_Block(), 1);
  Vm_Free_Block(1);
  SetCurrentStateSet(&a);
  EXPECT_EQ(Vm_Blocks_In_Use(), 1);
  Vm_Free_Block(1);
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
