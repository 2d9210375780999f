// Test helpers: engine lists from and to the oracle's reference vectors, and a
// fixture that starts each test with a clean instance and checks that every
// paged-memory block was given back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/error.h"
#include "engine/core/paged_memory.h"
#include "engine/lists/reference_list.h"
#include "engine/retrieval/results/current_list.h"
#include "tests/support/reference_oracle.h"

namespace kelm::test {

inline TReference ToRef(const oracle::Ref& r) { return {r.doc, r.para, r.word}; }
inline oracle::Ref FromRef(const TReference& r) { return {r.document, r.paragraph, r.word}; }

// Fills a list (already initialised) with the references, in the given order.
inline void Fill(TRlist& list, const oracle::Refs& refs) {
  for (const oracle::Ref& r : refs) Rlist_Append_Entry(list, ToRef(r));
  Rlist_End_Append(list);
}

inline oracle::Refs Contents(const TRlist& list) {
  oracle::Refs out;
  if (Rlist_Is_Freed(list)) return out;
  for (int32_t n = 1; n <= list.count; ++n) out.push_back(FromRef(Rlist_Entry(list, n)));
  return out;
}

inline oracle::Ref R(int32_t d, uint16_t p, uint16_t w) { return {d, p, w}; }

// Paged memory and the list tables of the current instance from scratch, and
// no error standing.
inline void Fresh_List_Instance() {
  Vm_Init();
  Rlist_Init_Instance();
  Err_Set_Flag(false);
  Err_Clear_Text();
}

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fresh_List_Instance();
    Rlist_Set_Curfew(0);
  }
  void TearDown() override {
    Rlist_Release_All();
    EXPECT_EQ(Vm_Blocks_In_Use(), 0) << "a list kept its pages";
  }
};

}  // namespace kelm::test
