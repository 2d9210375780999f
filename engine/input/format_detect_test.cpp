#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/input/format_detect.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

ShortString Fixture(const std::string& name, const std::string& bytes) {
  const std::string p = test::MakeTempDir() + "/" + name;
  test::WriteFile(p, bytes);
  return ShortString(*plat::NativeToWin(p));
}

TEST(FormatDetectTest, GeneratedFixtures) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "The quick brown fox jumps over the lazy dog.\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int format;
  } cases[] = {
      {"empty.txt", "", 0},
      {"four.txt", "abcd", 0},
      {"plain.txt", text, 2},
      {"prog.pas", text, 8},
      {"page.htm", "<html><head><title>x</title></head><body>" + text + "</body></html>", 49},
      {"doc.rtf", "{\\rtf1\\ansi " + text + "}", 20},
      {"pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x01'), 1},
      {"pic.gif", "GIF89a" + std::string(100, '\x02'), 1},
      {"pic.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(100, '\x03'), 1},
      {"mail.eml", "From: a@b\r\nSubject: x\r\n\r\n" + text, 64},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt_Detect(Fixture(c.name, c.bytes)), c.format) << c.name;
  const auto doc = kelm::test::SourcePath("tests/fixtures/ole/letter.doc");
  if (std::filesystem::exists(doc)) {
    EXPECT_EQ(Fmt_Detect(ShortString(*plat::NativeToWin(doc))), 25);
  }
}

TEST(FormatDetectTest, OnlyEnabledFormats) {
  const ShortString html = Fixture("p.htm", "<html><head></head><body>a b c\r\n</body></html>");
  EXPECT_EQ(Fmt_Detect_All_Enabled(html), 49);
}

}  // namespace
}  // namespace kelm
