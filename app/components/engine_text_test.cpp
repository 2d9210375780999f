#include "app/components/engine_text.h"

#include <gtest/gtest.h>

namespace kelm {
namespace {

TEST(EngineText, AccentsRoundTripThroughTheCodePage) {
  const QString typed = QString::fromUtf8("Größe naïve señor €");
  const std::string engine = ToEngineText(typed);
  EXPECT_EQ(engine, "Gr\xF6\xDF" "e na\xEFve se\xF1or \x80");
  EXPECT_EQ(FromEngineText(engine), typed);
}

TEST(EngineText, ExportTextIsUtf8WithLineFeeds) {
  const struct {
    std::string engine;
    std::string utf8;
  } kCases[] = {
      {"Gr\xF6\xDF" "e\r\nna\xEFve\r\n", "Größe\nnaïve\n"},
      {"a\rb\nc\r\n\r\nd", "a\nb\nc\n\nd"},
      {"\x93quoted\x94", "“quoted”"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ToExportText(c.engine), c.utf8) << c.utf8;
}

}  // namespace
}  // namespace kelm
