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

// The open index's code page decodes and encodes the engine's text; what it
// cannot hold is transliterated as the readers do, so a typed word gives the
// message's key (one term, never fragments).
TEST(EngineText, TheOpenIndexCodePageDecodesAndEncodes) {
  struct Case {
    int cp;
    const char* typed;
    std::string engine;  // ToEngineText
    const char* shown;   // FromEngineText of it
  } cases[] = {
      {1252, "gęślą", "gesla", "gesla"},
      {1250, "gęślą", "g\xEA\x9Cl\xB9", "gęślą"},
      {1251, "Чайник ёлка", "\xD7\xE0\xE9\xED\xE8\xEA \xB8\xEB\xEA\xE0", "Чайник ёлка"},
      {1253, "Καλημέρα", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1", "Καλημέρα"},
      {1254, "ışık", "\xFD\xFE\xFDk", "ışık"},
      {1255, "שלום", "\xF9\xEC\xE5\xED", "שלום"},
      {1252, "Привет", "?????\x3F", "??????"},
      {874, "สวัสดี", "\xCA\xC7\xD1\xCA\xB4\xD5", "สวัสดี"},
      {1256, "مرحبا", "\xE3\xD1\xCD\xC8\xC7", "مرحبا"},
      {1257, "Ačiū", "A\xE8i\xFB", "Ačiū"},
      {0, "Größe", "Gr\xF6\xDF" "e", "Größe"},  // a header without a code page: 1252
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp);
    SetIndexCodePage(c.cp);
    EXPECT_EQ(IndexCodePage(), c.cp ? c.cp : 1252);
    EXPECT_EQ(ToEngineText(QString::fromUtf8(c.typed)), c.engine);
    EXPECT_EQ(FromEngineText(c.engine), QString::fromUtf8(c.shown));
  }
  // Vietnamese letters go into 1258 as a letter and its tone mark.
  SetIndexCodePage(1258);
  EXPECT_EQ(ToEngineText(QString::fromUtf8("Tiếng")), "Ti\xEA\xECng");
  EXPECT_EQ(FromEngineText("Ti\xEA\xECng").normalized(QString::NormalizationForm_C), QString::fromUtf8("Tiếng"));
  // The multi-byte languages keep their own code pages whatever the header's.
  SetIndexCodePage(1251);
  const std::string japanese = ToEngineText(QString::fromUtf8("日本語"), 5);
  EXPECT_EQ(japanese, "\x93\xFA\x96{\x8C\xEA");
  EXPECT_EQ(FromEngineText(japanese, 5), QString::fromUtf8("日本語"));
  EXPECT_STREQ(EngineCodePage(0), "windows-1251");
  EXPECT_STREQ(EngineCodePage(2), "windows-949");
  SetIndexCodePage(1252);
}

}  // namespace
}  // namespace kelm
