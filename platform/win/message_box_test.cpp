/*
 * Exercises both ways a message box gets its answer: the stderr fallback and an installed hook.
 * The hook is shared by the process, so each test leaves it empty for the next.
 */
#include "platform/win/message_box.h"

#include <gtest/gtest.h>

#include <string>

namespace kelm::plat {
namespace {

TEST(MessageBoxTest, WithoutHookWritesToStderrAndAnswersOk) {
  SetMessageBoxHook({});
  testing::internal::CaptureStderr();
  // A yes/no box is still answered IDOK, which is neither IDYES nor IDNO.
  int answer = MessageBox(0, "Disk full", "Indexer", MB_YESNO | MB_ICONQUESTION);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_NE(err.find("Indexer"), std::string::npos);
  EXPECT_NE(err.find("Disk full"), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(0, nullptr, nullptr, MB_OK), IDOK);  // null texts are empty
  testing::internal::GetCapturedStderr();
}

TEST(MessageBoxTest, HookReceivesTheCallAndItsAnswerIsReturned) {
  std::string seen;
  MessageBoxHook previous = SetMessageBoxHook(
      [&](HWND owner, const char* text, const char* caption, unsigned type) {
        seen = std::to_string(owner) + "|" + text + "|" + caption + "|" + std::to_string(type);
        return IDNO;
      });
  EXPECT_FALSE(previous);
  EXPECT_EQ(MessageBox(7, "Rebuild?", "Search", MB_YESNO), IDNO);
  EXPECT_EQ(seen, "7|Rebuild?|Search|4");
  // Removing the hook also matters because its lambda refers to the local seen, which ends with
  // this test.
  EXPECT_TRUE(SetMessageBoxHook({}));  // hands back the installed hook
}

}  // namespace
}  // namespace kelm::plat
