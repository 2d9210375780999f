// The viewer window exports through the shared engine: without the outside
// viewer they answer and leave the error buffer empty.
#include <gtest/gtest.h>

#include "kelm632.h"

namespace {

TEST(ViewerExports, AnswerWithoutTheViewerAndLeaveTheErrorBufferEmpty) {
  char err[KELM_ERROR_TEXT_SIZE] = "x";
  TInstanceInfo info{};
  int16_t h = -1;
  Init_Instance(0, "C:\\KELM", &info, &h, err);
  ASSERT_GT(h, 0);
  intptr_t p = 77;
  WYSIWYG_Multiplex(0, 10, &p, err);
  EXPECT_EQ(err[0], '\0');
  EXPECT_EQ(p, 77);
  // Slot 1, the base slot, shows no viewer document: P stays as it was.
  for (int32_t code : {1, 5, 12, 13, 14}) {
    WYSIWYG_Multiplex(1, code, &p, err);
    EXPECT_EQ(err[0], '\0') << code;
    EXPECT_EQ(p, 77) << code;
  }
  WYSIWYG_Multiplex(1, 9, &p, err);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(WYSIWYG_WindowProc(0, 5124, 4, 0), -1);
  EXPECT_EQ(WYSIWYG_WindowProc(0, 9999, 0, 0), 0);
  Close_Instance(err);
}

}  // namespace
