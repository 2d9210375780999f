// Text and yes/no conversions at the interface, and the record layouts the
// header publishes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/api/api_frame.h"

namespace kelm {
namespace {

// Checks the conversions one value at a time and compares record sizes and field offsets with
// fixed numbers, so a moved or resized field fails here.
TEST(ApiConversions, TextInIsCutAt255AndNilIsEmpty) {
  const std::string longer(300, 'a');
  EXPECT_EQ(Api_PChar_To_Str(longer.c_str()).str(), std::string(255, 'a'));
  EXPECT_EQ(Api_PChar_To_Str(nullptr).str(), "");
  // The literal goes on after the NUL, but the conversion stops there and drops "cd".
  EXPECT_EQ(Api_PChar_To_Str("ab\0cd").str(), "ab");
}

TEST(ApiConversions, YesNoWords) {
  EXPECT_EQ(Api_Bool_To_Word(true), -1);
  EXPECT_EQ(Api_Bool_To_Word(false), 0);
  // True goes out as -1, yet 1 coming in must count as true as well.
  EXPECT_TRUE(Api_Word_To_Bool(1));
  EXPECT_TRUE(Api_Word_To_Bool(-1));
  EXPECT_FALSE(Api_Word_To_Bool(0));
}

TEST(ApiConversions, RecordLayouts) {
  EXPECT_EQ(sizeof(TInstanceInfo), 100u);
  EXPECT_EQ(offsetof(TInstanceInfo, build), 16u);
  EXPECT_EQ(offsetof(TQRB, filtered), 12u);
  EXPECT_EQ(offsetof(TQRB, hits), 20u);
  EXPECT_EQ(offsetof(TDocumentSummary, title), 259u);
  EXPECT_EQ(offsetof(TDocumentSummary, relevance), 424u);
  EXPECT_EQ(sizeof(TAgentRecord), 1120u);
}

}  // namespace
}  // namespace kelm
