// The viewer window exports through the shared engine: without the outside
// viewer they answer and leave the error buffer empty.
#include <gtest/gtest.h>

#include <string>

#include "kelm632.h"

namespace {

std::string Read(const char* err) {
  size_t n = 0;
  while (n < KELM_ERROR_TEXT_SIZE && err[n]) ++n;
  while (n > 0 && err[n - 1] == ' ') --n;
  return std::string(err, n);
}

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

// A handle that names no open document is the caller's error, numbered as
// the other document exports give it; the instance goes on.
TEST(ViewerExports, AHandleOfNoOpenDocumentIsAnError) {
  char err[KELM_ERROR_TEXT_SIZE] = "x";
  TInstanceInfo info{};
  int16_t h = -1;
  Init_Instance(0, "C:\\KELM", &info, &h, err);
  ASSERT_GT(h, 0);
  for (int32_t handle : {0, -1, 2, 23, 24, 100000}) {
    for (int32_t code : {1, 8, 9, 12}) {
      intptr_t p = 77;
      WYSIWYG_Multiplex(handle, code, &p, err);
      EXPECT_EQ(Read(err), "ERROR:  Invalid document handle") << handle << " code " << code;
      EXPECT_EQ(p, 77) << handle << " code " << code;
    }
  }
  intptr_t p = 77;
  WYSIWYG_Multiplex(1, 9, &p, err);
  EXPECT_EQ(err[0], '\0') << "the base slot still answers";
  EXPECT_EQ(p, 0);
  Close_Instance(err);
}

}  // namespace
