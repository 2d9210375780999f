#include "engine/input/readers/data/acad_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/dwg_writer.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

namespace dwg = test::dwg;
using test::ShowBytes;
using test::dwg::Version;

// The image text of a drawing, or "(fails)".
std::string Converted(const std::string& bytes) {
  std::string text;
  return Acd_Convert_Bytes(bytes, &text) ? text : "(fails)";
}
std::string Converted(const std::vector<dwg::Entity>& entities, const dwg::Layout& layout = {}) {
  return Converted(dwg::Drawing(entities, layout).bytes);
}
const std::string kNul(1, '\0');

TEST(AcadReaderTest, TextAndAttributeOfAnR14DrawingGiveTwoLines) {
  const dwg::File f = dwg::Drawing({dwg::Text("Site plan"), dwg::Line(), dwg::Attrib("B-12", "ROOM")});
  EXPECT_EQ(ShowBytes(Converted(f.bytes)), ShowBytes("Site plan" + kNul + "\rB-12" + kNul + " ROOM" + kNul));
  // Through the dispatcher: the image read as codes, the 0 bytes as nothing.
  int16_t result = -1;
  const std::string codes = test::ReadDocument(test::InputFixture("plan.dwg", f.bytes), 55, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ShowBytes(codes), ShowBytes("Site plan\rB-12 ROOM\x1a"));
}

TEST(AcadReaderTest, EveryKindInBothLayouts) {
  const std::vector<dwg::Entity> entities{dwg::Text("first"), dwg::Attrib("value", "TAG"),
                                          dwg::Attdef("default", "DTAG", "Enter it"), dwg::Mtext("multi")};
  const std::string want = "first" + kNul + "\rvalue" + kNul + " TAG" + kNul + "\rdefault" + kNul + " DTAG" + kNul +
                           " Enter it" + kNul + "\rmulti" + kNul;
  for (const char* v : {"AC1012", "AC1013", "AC1014", "AC1015", "ac1014"}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(ShowBytes(Converted(entities, Version(v))), ShowBytes(want));
  }
  // R15 objects under their data flags: each combination leaves out other
  // fields, and the DD alignment point takes each of its four forms.
  for (int flags : {0x00, 0x01, 0x02, 0x1C, 0xE0, 0xFF, 0x55, 0xAA}) {
    SCOPED_TRACE(flags);
    std::vector<dwg::Entity> e = entities;
    for (dwg::Entity& x : e) x.data_flags = static_cast<uint8_t>(flags);
    // DD forms: the default, its low 4 bytes, bytes 4-5 and 0-3, a raw double.
    e[0].x = e[0].align_x = 1.0;
    e[1].x = 1.0, e[1].align_x = std::nextafter(1.0, 2.0);
    e[2].x = 1.0, e[2].align_x = 1.0 + 1.0 / (1 << 20);
    e[3].x = 1.0, e[3].align_x = -8.0;
    EXPECT_EQ(ShowBytes(Converted(e, Version("AC1015"))), ShowBytes(want));
  }
  // A lower-case "ac1015" is a known version but not the R15 layout.
  std::vector<std::string> r15;
  for (const dwg::Entity& e : entities) r15.push_back(dwg::Object(e, true));
  EXPECT_EQ(Converted(dwg::Drawing(r15, Version("ac1015")).bytes), "");
  EXPECT_EQ(ShowBytes(Converted(entities, Version("ac1015"))), ShowBytes(want));
}

TEST(AcadReaderTest, StringsOfAnObjectAreSeparatedAfterNonEmptyOnes) {
  const std::string want = "\rv" + kNul + " " + kNul + "\r" + kNul + kNul + "\r" + kNul + "t" + kNul + " p" + kNul;
  // An empty TEXT or MTEXT is left out; attributes are kept whatever they hold.
  EXPECT_EQ(ShowBytes(Converted({dwg::Text("a"), dwg::Text(""), dwg::Attrib("v", ""), dwg::Attrib("", ""),
                                 dwg::Mtext(""), dwg::Attdef("", "t", "p")})),
            ShowBytes("a" + kNul + want));
}

TEST(AcadReaderTest, MtextCodes) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {"Line one\\PLine two", "Line one\rLine two"},
      {"\\fArial|b1|i0;Bold \\C1;red\\H2.5x;big", "Bold redbig"},
      {"\\A1;\\Q15;\\T2;\\W0.8;slanted", "slanted"},
      {"{\\Lunder\\l} \\Oover\\o", "{under} over"},
      {"a\\~b \\S1/2;", "ab 1/2;"},
      {"back\\\\slash", "back\\slash"},
      {"\\p", "\r"},
      {"\\U+00E9t\\U+00e9", "\xe9t\xe9"},
      {"\\U+0041\\U+20AC", "A\x80"},
      {"\\U+4E2D!", "4E2D!"},  // no character of the code page
      {"\\U+zz12", "zz12"},
      {"\\U+12", "+12"},
      {"\\M+1B0A1x", "\xb0\xa1x"},
      {"\\M+xB0A1x", "xB0A1x"},
      {"\\X odd", " odd"},
      {"end\\", "end"},
      {"\\Fcut short", "cut short"},
      {"\\H", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ShowBytes(Acd_Read_Text(row.text)), ShowBytes(row.want));
  }
  EXPECT_EQ(ShowBytes(Converted({dwg::Mtext("{\\fArial;Title}\\PBody \\C3;text")})),
            ShowBytes("{Title}\rBody text" + kNul));
}

TEST(AcadReaderTest, PercentCodes) {
  const struct {
    const char* text;
    const char* want;
  } rows[] = {
      {"%%c25", "\xf8" "25"},
      {"%%C25", "\xf8" "25"},
      {"90%%d", "90\xb0"},
      {"%%P0.5", "\xb1" "0.5"},
      {"50%%%", "50%"},
      {"%%u", "%%u"},
      {"%%", "%%"},
      {"5%", "5%"},
      {"5% off", "5% off"},
      {"%\\P", "%\\P"},
      {"%%%%d", "%%d"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ShowBytes(Acd_Read_Text(row.text)), ShowBytes(row.want));
  }
}

TEST(AcadReaderTest, ReaderCodesInTextBecomeBlanks) {
  EXPECT_EQ(ShowBytes(Acd_Read_Text(std::string("a\x1a" "b\x0c" "c\td\re\x0e", 10))), ShowBytes("a b c\td\re "));
  EXPECT_EQ(Acd_Read_Text(std::string("kept\0dropped", 12)), "kept");
  // Through the dispatcher a 26 in a text does not end the drawing.
  const std::string codes = test::ReadDocument(
      test::InputFixture("codes.dwg", dwg::Drawing({dwg::Text("one\x1atwo"), dwg::Text("three")}).bytes), 55);
  EXPECT_EQ(ShowBytes(codes), ShowBytes("one two\rthree\x1a"));
}

TEST(AcadReaderTest, RefusedDrawingsFailTheOpen) {
  std::string old = dwg::Drawing({dwg::Text("x")}, Version("AC1009")).bytes;
  std::string later = dwg::Drawing({dwg::Text("x")}, Version("AC1018")).bytes;
  dwg::File none = dwg::Drawing(std::vector<dwg::Entity>{});
  dwg::File f = dwg::Drawing({dwg::Text("x")});
  std::string no_map = f.bytes;
  no_map[f.map_locator_at] = '\x05';  // the map's locator names another record
  std::string zero_count = f.bytes;
  zero_count.replace(21, 4, std::string(4, '\0'));
  std::string huge_count = f.bytes;
  huge_count.replace(21, 4, "\xff\xff\xff\x7f");
  const struct {
    const char* label;
    std::string bytes;
  } rows[] = {
      {"release 11", old},
      {"release 2004", later},
      {"a map without seekers", none.bytes},
      {"no map locator", no_map},
      {"no locators", zero_count},
      {"more locators than the file holds", huge_count},
      {"the header cut short", f.bytes.substr(0, 60)},
      {"empty", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Converted(row.bytes), "(fails)");
    int16_t result = -1;
    test::ReadDocument(test::InputFixture("bad.dwg", row.bytes), 55, &result);
    EXPECT_EQ(result, 1);
  }
}

TEST(AcadReaderTest, DrawingWithoutTextOpensEmpty) {
  const dwg::File f = dwg::Drawing({dwg::Line(), dwg::Line()});
  EXPECT_EQ(Converted(f.bytes), "");
  int16_t result = -1;
  const std::string codes = test::ReadDocument(test::InputFixture("lines.dwg", f.bytes), 55, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ShowBytes(codes), ShowBytes("\x1a"));
}

TEST(AcadReaderTest, DamagedObjectsAreLeftOutAndTheOthersKept) {
  auto with = [](auto change) {
    dwg::Entity e = dwg::Text("damaged");
    change(e);
    return e;
  };
  const struct {
    const char* label;
    dwg::Entity entity;
  } rows[] = {
      {"handle code not 0", with([](dwg::Entity& e) { e.handle_code = 4; })},
      {"handle of no bytes", with([](dwg::Entity& e) { e.handle = 0; })},
      {"type not its kind", with([](dwg::Entity& e) { e.written_type = 2; })},
      {"type 0", with([](dwg::Entity& e) { e.written_type = 0; })},
      {"extended data above 8,191", with([](dwg::Entity& e) { e.eed_size = 4, e.eed_written_size = 8192; })},
      {"graphics above 8,195", with([](dwg::Entity& e) { e.graphics_size = 4, e.graphics_written_size = 8196; })},
      {"graphics of 0 bytes", with([](dwg::Entity& e) { e.graphics_size = 4, e.graphics_written_size = 0; })},
      {"an object above 8,192 bytes", with([](dwg::Entity& e) { e.eed_size = 8191, e.graphics_size = 10; })},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    for (const char* v : {"AC1014", "AC1015"}) {
      SCOPED_TRACE(v);
      EXPECT_EQ(ShowBytes(Converted({dwg::Text("before"), row.entity, dwg::Attrib("after", "T")}, Version(v))),
                ShowBytes("before" + kNul + "\rafter" + kNul + " T" + kNul));
    }
  }
  // The largest blocks that are allowed are passed over.
  dwg::Entity big = dwg::Text("big");
  big.eed_size = 4000;
  big.graphics_size = 4000;
  EXPECT_EQ(Converted({big}), "big" + kNul);
  // An object larger than 8,192 bytes is not read; its size in the file is damaged.
  big.eed_size = 8191;
  big.graphics_size = 100;
  EXPECT_EQ(Converted({big, dwg::Text("next")}), "next" + kNul);
  dwg::File f = dwg::Drawing({dwg::Text("long text"), dwg::Text("next")});
  f.bytes[f.object_positions[0]] = '\x03';  // three bytes: the text runs past the end
  EXPECT_EQ(Converted(f.bytes), "next" + kNul);
}

TEST(AcadReaderTest, TheObjectMap) {
  std::vector<dwg::Entity> many;
  for (int i = 0; i < 250; ++i) many.push_back(dwg::Text("t" + std::to_string(i)));
  std::string want;
  for (int i = 0; i < 250; ++i) want += (i ? "\rt" : "t") + std::to_string(i) + kNul;
  // Sections of 7 pairs: the running values start again in each one.
  dwg::Layout small;
  small.pairs_per_section = 7;
  EXPECT_EQ(Converted(many, small), want);
  // Objects listed from the last: negative position steps.
  dwg::Layout reversed;
  reversed.map_reversed = true;
  EXPECT_EQ(Converted({dwg::Text("a"), dwg::Text("b")}, reversed), "b" + kNul + "\ra" + kNul);
  // Seekers outside the file, in the middle of an object or repeating one
  // lead nowhere and read nothing twice.
  dwg::File plain = dwg::Drawing({dwg::Text("a"), dwg::Text("b")});
  dwg::Layout extra;
  extra.extra_positions = {plain.object_positions[0], -5, int64_t{1} << 40, plain.object_positions[1] + 3,
                           plain.object_positions[1]};
  EXPECT_EQ(Converted({dwg::Text("a"), dwg::Text("b")}, extra), "a" + kNul + "\rb" + kNul);
  // A map of one object many times over reads it once.
  extra.extra_positions.assign(20000, plain.object_positions[1]);
  EXPECT_EQ(Converted({dwg::Text("a"), dwg::Text("b")}, extra), "a" + kNul + "\rb" + kNul);
  // A map locator whose size runs past the end is read to the end.
  dwg::File f = dwg::Drawing({dwg::Text("a")});
  f.bytes.replace(f.map_locator_at + 5, 4, "\xff\xff\xff\xff");
  EXPECT_EQ(Converted(f.bytes), "a" + kNul);
  f.bytes.replace(f.map_locator_at + 1, 4, "\xff\xff\xff\x00");
  EXPECT_EQ(Converted(f.bytes), "(fails)");
}

TEST(AcadReaderTest, EveryCutOfADrawingConvertsOrFails) {
  const std::string bytes =
      dwg::Drawing({dwg::Text("alpha"), dwg::Attdef("d", "t", "p"), dwg::Mtext("m\\Pn")}, Version("AC1015")).bytes;
  for (size_t n = 0; n <= bytes.size(); ++n) {
    std::string text;
    if (Acd_Convert_Bytes(bytes.substr(0, n), &text)) {
      EXPECT_LE(text.size(), n);
    }
  }
  // A byte changed anywhere: never more text than the file.
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (char c : {'\x00', '\xff', '\x80'}) {
      std::string damaged = bytes;
      damaged[i] = c;
      std::string text;
      if (Acd_Convert_Bytes(damaged, &text)) {
        EXPECT_LE(text.size(), damaged.size()) << i;
      }
    }
  }
}

}  // namespace
}  // namespace kelm

namespace kelm {
namespace {

// The file read in windows gives what the file read whole gives.
TEST(AcadReaderTest, LargeFilesAreReadInWindows) {
  std::vector<test::dwg::Entity> many;
  for (int i = 0; i < 3000; ++i) many.push_back(test::dwg::Text("word" + std::to_string(i)));
  test::dwg::Layout reversed;
  reversed.map_reversed = true;  // every step backwards, across windows
  for (const test::dwg::Layout& layout : {test::dwg::Layout{}, reversed}) {
    const test::dwg::File f = test::dwg::Drawing(many, layout);
    ASSERT_GT(f.bytes.size(), 8u * 8192);
    const ShortString path = test::InputFixture("big.dwg", f.bytes);
    const std::string whole = test::ReadDocument(path, 55);
    Acd_Set_Read_Whole_Max(0);
    const std::string windows = test::ReadDocument(path, 55);
    Acd_Set_Read_Whole_Max(-1);
    EXPECT_EQ(whole.size(), windows.size());
    EXPECT_TRUE(whole == windows);
    EXPECT_NE(whole.find("word0"), std::string::npos);
    EXPECT_NE(whole.find("word2999"), std::string::npos);
  }
}

}  // namespace
}  // namespace kelm
