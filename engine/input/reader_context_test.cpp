#include "engine/input/reader_context.h"

#include <gtest/gtest.h>

#include "engine/core/instance_state.h"
#include "engine/input/doc_slots.h"

namespace kelm {
namespace {

// Reading goes through Rdr(): it must be the default context's reader state,
// of the instance that is current.
TEST(ReaderContext, RdrIsTheCurrentInstancesDefaultContext) {
  StateSet a, b;
  SetCurrentStateSet(&a);
  EXPECT_EQ(&Rdr(), &Reader_Default_Context().reader);
  Rdr().LineWidth = 40;
  SetCurrentStateSet(&b);
  EXPECT_EQ(Reader_Default_Context().reader.LineWidth, kDefaultDisplayLineWidth);  // its own, at load-time values
  EXPECT_EQ(&Rdr(), &Reader_Default_Context().reader);
  SetCurrentStateSet(&a);
  EXPECT_EQ(Rdr().LineWidth, 40);
  // A new instance starts from a copy: the copy's context is its own.
  StateSet c(a);
  SetCurrentStateSet(&c);
  EXPECT_EQ(Rdr().LineWidth, 40);
  Rdr().LineWidth = 60;
  SetCurrentStateSet(&a);
  EXPECT_EQ(Rdr().LineWidth, 40);
  SetCurrentStateSet(nullptr);
}

// The document slots save and restore the default context's reader state.
TEST(ReaderContext, SlotsSwapTheDefaultContext) {
  StateSet s;
  SetCurrentStateSet(&s);
  Doc_Slots_Init();
  const int16_t first = Doc_Slot_Open(1);
  ASSERT_GT(first, 0);
  Reader_Default_Context().reader.WordCount = 5;
  const int16_t second = Doc_Slot_Open(2);
  ASSERT_GT(second, 0);
  EXPECT_NE(Reader_Default_Context().reader.WordCount, 5);
  Reader_Default_Context().reader.WordCount = 9;
  Doc_Slot_Switch(first);
  EXPECT_EQ(Rdr().WordCount, 5);
  Doc_Slot_Switch(second);
  EXPECT_EQ(Rdr().WordCount, 9);
  Doc_Slot_Close(second);
  Doc_Slot_Close(first);
  Doc_Slots_Done();
  SetCurrentStateSet(nullptr);
}

}  // namespace
}  // namespace kelm
