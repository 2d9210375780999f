/*
 * Checks that a block can be obtained, freed twice and requested with size zero, and that a failed
 * allocation throws FatalError.
 */
#include "engine/core/mem_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/error.h"

namespace kelm {
namespace {

TEST(MemBlockTest, GetAndFree) {
  // A non-null start value, so the checks cannot pass on a pointer left untouched.
  char* p = reinterpret_cast<char*>(1);
  Mem_Get(p, 100);
  ASSERT_NE(p, nullptr);
  std::memset(p, 'x', 100);
  Mem_Free(p);
  EXPECT_EQ(p, nullptr);
  Mem_Free(p);  // nil is harmless
  EXPECT_EQ(p, nullptr);
  void* z = nullptr;
  Mem_Get(z, 0);
  EXPECT_NE(z, nullptr);
  Mem_Free(z);
}

#if !defined(__SANITIZE_ADDRESS__)
// AddressSanitizer by default aborts on so large a request instead of returning null.
TEST(MemBlockTest, FailedAllocationIsFatalError1000) {
  void* p = reinterpret_cast<void*>(1);
  try {
    Mem_Get(p, SIZE_MAX / 2);
    FAIL() << "allocation of half the address space succeeded";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), kErrMemory);
  }
  EXPECT_EQ(p, nullptr);
  Err_Set_Flag(false);  // the error stays the process's until cleared
  Err_Clear_Text();
}
#endif

}  // namespace
}  // namespace kelm
