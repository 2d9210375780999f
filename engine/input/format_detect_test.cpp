/*
 * Checks which format code Fmt_Detect and its variants give for small files built in memory, for
 * one committed Word sample and for bare blocks of bytes. Fixtures pairs each input with the code
 * expected when every format is enabled, and the helpers before it build the contents.
 * EnabledFormats switches the set of formats for one scope, and the tests run the inputs under the
 * full set, small chosen sets and random ones. Detection depends on shared state, the
 * configuration and the table built from it, so each scope puts both back when it ends.
 */
#include "engine/input/format_detect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/config/index_config.h"
#include "engine/core/files/storage.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/dwg_writer.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::CfbStream;
using test::InputFixture;
using test::MakeCompoundFile;

// Each line is 44 characters plus CR LF, 46 bytes, so 30 lines make 1380 bytes, more than the 1024
// that the block test hands over.
std::string Text_Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "The quick brown fox jumps over the lazy dog.\r\n";
  return text;
}

// An Outlook message file: the message class in its property stream (8-bit).
std::string Message_File(const std::string& message_class) {
  return MakeCompoundFile({{"__properties_version1.0", std::string(32, '\0')},
                           {"__substg1.0_0037001E", "Ferry timetable"},
                           {"__substg1.0_001A001E", message_class},
                           {"__substg1.0_1000001E", "The ferry leaves at nine."}});
}

// Words whose last letter carries the high bit, as WordStar writes them.
// The same with Unicode properties (001F, UTF-16LE), as Outlook writes them.
std::string Unicode_Message_File(const std::string& message_class) {
  std::string wide;
  // A zero byte after each character is UTF-16LE for ASCII: "IPM" becomes 49 00 50 00 4D 00. The
  // class must therefore be plain ASCII.
  for (char c : message_class) wide += std::string(1, c) + '\0';
  // Two more zero bytes end the class. The body literal is given with its length, 4, because as a
  // plain C string it would stop at its first zero.
  return MakeCompoundFile({{"__properties_version1.0", std::string(32, '\0')},
                           {"__substg1.0_001A001F", wide + std::string(2, '\0')},
                           {"__substg1.0_1000001F", std::string("n\0o\0", 4)}});
}

std::string WordStar_Text() {
  std::string s;
  for (int i = 0; i < 60; ++i) {
    std::string w = i % 3 ? "harbour" : "ferry";
    // Only the last letter gets bit 7, so the y of "ferry" goes from 0x79 to 0xF9 while the
    // letters before it stay ASCII.
    w.back() = static_cast<char>(w.back() | 0x80);
    s += w + (i % 10 == 9 ? "\r\n" : " ");
  }
  return s;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Noise(size_t n) {
  std::string s;
  // 7 and 32 share no factor, so the bytes run through all 32 values from 0xE0 to 0xFF before they
  // repeat: E0, E7, EE, F5, FC, E3 and so on. None is ASCII or a line end.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(0xE0 + (i * 7) % 32);
  return s;
}

std::string Letter_Doc_Path() {
  return kelm::test::SourcePath("tests/fixtures/ole/letter.doc");
}

// Enables exactly the given formats for the detection that follows; the
// table and the configuration's set are as before afterwards.
class EnabledFormats {
 public:
  explicit EnabledFormats(std::initializer_list<int> formats) {
    std::bitset<kCfgFormatCodes> set;
    // std::bitset::set throws for a position outside the set, so a code must lie between 0 and
    // kCfgFormatCodes - 1.
    for (int f : formats) set.set(f);
    Apply(set);
  }
  explicit EnabledFormats(const std::bitset<kCfgFormatCodes>& set) { Apply(set); }
  ~EnabledFormats() {
    std::bitset<kCfgFormatCodes> was;
    // The table need not have matched the configuration on entry, so it is rebuilt from the flags
    // kept in was_on_. The rebuild works from Cfg().formats, so saved_ may go back only after it.
    for (int f = 0; f < kFormatCodes; ++f) was.set(f, was_on_[f]);
    Cfg().formats = was;
    Fmt_Build_Enabled_Table();
    Cfg().formats = saved_;
  }

 private:
  // Notes the old state before changing anything, since the destructor restores from it. Objects
  // that overlap must end in the reverse order of their creation, as nested scopes do.
  void Apply(const std::bitset<kCfgFormatCodes>& set) {
    saved_ = Cfg().formats;
    for (int f = 0; f < kFormatCodes; ++f) was_on_[f] = Fmt_Enabled(f);
    Cfg().formats = set;
    Fmt_Build_Enabled_Table();
  }
  std::bitset<kCfgFormatCodes> saved_;
  bool was_on_[kFormatCodes] = {};
};

struct Fixture {
  // The name matters as well as the bytes, because its extension takes part in detection: the same
  // text is 2 as plain.txt, 8 as prog.pas and 32 as sheet.xls.
  const char* name;
  std::string bytes;
  int all_enabled;  // the code with every format enabled
};

std::vector<Fixture> Fixtures() {
  const std::string text = Text_Lines(30);
  // Puts the rich text mark into the last five bytes of the first 1024: 1019 bytes of filler, then
  // the mark at offsets 1019 to 1023. Newlines at 40, 81 and so on keep the filler's lines short.
  std::string rtf_at_end(1019, ' ');
  for (size_t i = 40; i < rtf_at_end.size(); i += 41) rtf_at_end[i] = '\n';
  rtf_at_end += "{\\rtf";
  rtf_at_end += std::string(200, 'x');
  return {
      {"empty.txt", "", 0},
      {"four.txt", "abcd", 0},
      {"plain.txt", text, 2},
      {"PLAIN.TXT", text, 2},
      {"prog.pas", text, 8},
      {"prog.c", text, 8},
      {"prog.cpp", text, 8},
      {"page.htm", "<html><head><title>x</title></head><body>" + text + "</body></html>", 49},
      // HTML by its tag statistics: raw HTML comes first when both are enabled.
      {"tags.txt", Repeat("<p>" + Text_Lines(2), 6), 50},
      {"doc.rtf", "{\\rtf1\\ansi " + text + "}", 20},
      {"late.rtf", rtf_at_end, 20},
      // Rich text that carries an HTML document stays rich text; a page that
      // merely mentions rich text is HTML.
      {"mail.rtf", "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <HTML>}{\\*\\htmltag2 \\par }" + text + "}", 20},
      {"about.htm", "<html><body>A file begins {\\rtf1 ...</body></html>" + text, 49},
      {"letter.doc", "", 25},  // the committed Word 97 sample (filled in below)
      {"made.doc", MakeCompoundFile({{"WordDocument", std::string(600, '\x01')}, {"1Table", "t"}}), 25},
      {"book.xls", MakeCompoundFile({{"Workbook", std::string(300, '\x09')}}), 52},
      {"old.xls", MakeCompoundFile({{"Book", std::string(300, '\x09')}}), 52},
      {"note.msg", Message_File("IPM.Note"), 54},
      {"signed.msg", Message_File("ipm.note.smime"), 54},
      {"meeting.msg", Message_File("IPM.Appointment"), 1},
      {"unicode.msg", Unicode_Message_File("IPM.Note"), 54},
      {"contact.msg", Unicode_Message_File("IPM.Contact"), 1},
      {"other.cfb", MakeCompoundFile({{"Contents", "abc"}, {"Data", "xyz"}}), 1},
      {"fake.doc", std::string("\xD0\xCF\x11\xE0", 4) + std::string(600, 'x'), 1},
      {"pic.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\x01'), 1},
      {"pic.gif", "GIF89a" + std::string(100, '\x02'), 1},
      {"old.gif", "GIF87a" + std::string(100, '\x02'), 1},
      {"pic.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(100, '\x03'), 1},
      {"raw.jfif", "JFIF" + std::string(100, '\x03'), 1},
      {"pic.bmp", "BM" + std::string(100, '\x04'), 1},
      {"prog.exe", "MZ" + std::string(100, '\x90'), 1},
      {"page.ps", "%!PS-Adobe-3.0\n" + text, 1},
      {"paper.pdf", "%PDF-1.4\n" + text, 51},
      {"sheet.xls", text, 32},
      {"letter.ws", WordStar_Text(), 3},
      {"mail.eml", "From: a@b\r\nSubject: x\r\n\r\n" + text, 64},
      {"page.mht", "MIME-Version: 1.0\r\n\r\n" + text, 65},
      {"noise.bin", Noise(800), 1},
      {"plan.dwg", test::dwg::Drawing({test::dwg::Text("x")}).bytes, 55},
      {"r11.dwg", test::dwg::Drawing({test::dwg::Text("x")}, test::dwg::Version("AC1009")).bytes, 1},
      // A word longer than any limit, alone on its line, is text.
      {"word.txt", "abcdefghijklmnop\n", 2},
      {"no_end.txt", std::string(300, 'x'), 1},
      // Layer III frame headers of MPEG-1, 2 and 2.5, without and with CRC.
      {"m1.mp3", std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0'), 60},
      {"m1crc.mp3", std::string("\xFF\xFA\x90\x00", 4) + std::string(413, '\0'), 60},
      {"m2.mp3", std::string("\xFF\xF3\x90\x00", 4) + std::string(204, '\0'), 60},
      {"m2crc.mp3", std::string("\xFF\xF2\x90\x00", 4) + std::string(204, '\0'), 60},
      {"m25.mp3", std::string("\xFF\xE3\x90\x00", 4) + std::string(204, '\0'), 60},
      {"m25crc.mp3", std::string("\xFF\xE2\x90\x00", 4) + std::string(204, '\0'), 60},
      {"reserved.mp3", std::string("\xFF\xEB\x90\x00", 4) + std::string(204, '\0'), 1},
      {"badrate.mp3", std::string("\xFF\xFB\xF0\x00", 4) + std::string(204, '\0'), 1},
  };
}

TEST(FormatDetectTest, CompoundFileFixturesReadBack) {
  // Reads a built message back through the engine's own storage calls, so that a broken fixture
  // shows here and not as a wrong format code in another test.
  const ShortString path = InputFixture("note.msg", Message_File("IPM.Note"));
  ASSERT_EQ(Stg_Is_Storage_File(path.str().c_str()), plat::kS_OK);
  TStgStorage st = nullptr;
  Stg_Open_Storage(path.str().c_str(), kStgmRead | kStgmShareDenyWrite, st);
  ASSERT_NE(st, nullptr);
  TStgStream s = nullptr;
  Stg_Open_Stream(st, s, ShortString("__substg1.0_001A001E"));
  ASSERT_NE(s, nullptr);
  char buf[64];
  uint32_t got = 0;
  Stg_Stream_Read(s, buf, sizeof buf, got);
  EXPECT_EQ(std::string(buf, got), "IPM.Note");
  // The stream is released before the storage it was opened from.
  Stg_Release(s);
  std::vector<TStgElement> elements;
  ASSERT_TRUE(Stg_Enum_Elements(st, elements, 1000));
  // One element for each of the four streams that Message_File writes.
  EXPECT_EQ(elements.size(), 4u);
  Stg_Release(st);
}

TEST(FormatDetectTest, GeneratedFixturesWithEveryFormatEnabled) {
  const EnabledFormats all(std::bitset<kCfgFormatCodes>().set());
  // A missing sample would otherwise show up only as a wrong code, so its absence is reported
  // first, with the path.
  ASSERT_TRUE(std::filesystem::exists(Letter_Doc_Path())) << Letter_Doc_Path();
  for (const Fixture& f : Fixtures()) {
    // letter.doc has no bytes in the table, so its path leads to the committed sample instead.
    const ShortString path = std::string(f.name) == "letter.doc" ? ShortString(*plat::NativeToWin(Letter_Doc_Path()))
                                                                 : InputFixture(f.name, f.bytes);
    EXPECT_EQ(Fmt_Detect(path), f.all_enabled) << f.name;
  }
  // A path that does not exist gives 0, the same code as the empty and the four-byte fixtures.
  EXPECT_EQ(Fmt_Detect(ShortString("C:\\no\\such\\file.txt")), 0);
  // The extension given stands for the file's own.
  const ShortString plain = InputFixture("noext", Text_Lines(30));
  EXPECT_EQ(Fmt_Detect(plain, ShortString("pas")), 8);
  EXPECT_EQ(Fmt_Detect(plain, ShortString("XLS")), 32);
}

// A sample held in memory detects as the file of those bytes does
// (compound files aside: their streams decide).
TEST(FormatDetectTest, ABlockAloneDetectsAsItsFile) {
  const EnabledFormats all(std::bitset<kCfgFormatCodes>().set());
  for (const Fixture& f : Fixtures()) {
    // fake.doc is left out here too, since it begins with the same four signature bytes.
    if (f.bytes.size() >= 4 && f.bytes.compare(0, 4, "\xD0\xCF\x11\xE0") == 0) continue;
    // empty.txt has no bytes either but stays in the test, with 0 expected.
    if (f.bytes.empty() && std::string(f.name) == "letter.doc") continue;
    std::string name(f.name);
    // Takes what follows the last dot, without the dot; this relies on every fixture name having
    // one.
    const ShortString ext(name.substr(name.rfind('.') + 1));
    // With only 1024 bytes given, the expected code has to follow from them alone: plain.txt is
    // cut short, and late.rtf keeps its mark with no byte to spare.
    EXPECT_EQ(Fmt_Detect_Block(std::string_view(f.bytes).substr(0, 1024), ext), f.all_enabled) << f.name;
  }
}

TEST(FormatDetectTest, TheEnabledSetDecides) {
  const std::string text = Text_Lines(30);
  const ShortString html = InputFixture("p.htm", "<html><head></head><body>" + text + "</body></html>");
  const ShortString book = InputFixture("b.xls", MakeCompoundFile({{"Workbook", std::string(300, '\x09')}}));
  const ShortString pas = InputFixture("p.pas", text);
  const ShortString ws = InputFixture("w.ws", WordStar_Text());
  const ShortString tags = InputFixture("t.txt", Repeat("<p>" + Text_Lines(2), 6));
  {
    // With 49 off, even the page that has html and head tags comes out as 50.
    const EnabledFormats only({50});
    EXPECT_EQ(Fmt_Detect(html), 50);
    EXPECT_EQ(Fmt_Detect(tags), 50);
  }
  {
    // The reverse case: the text known by its tag statistics is taken as 49 when 50 is off.
    const EnabledFormats only({49});
    EXPECT_EQ(Fmt_Detect(html), 49);
    EXPECT_EQ(Fmt_Detect(tags), 49);
  }
  {
    // 52 is off, so the workbook gets 32, the code that sheet.xls gets for its extension; with 8
    // off the Pascal source falls back to 2.
    const EnabledFormats only({2, 32});
    EXPECT_EQ(Fmt_Detect(book), 32);
    EXPECT_EQ(Fmt_Detect(pas), 2);
  }
  {
    const EnabledFormats only({2, 49, 50});
    EXPECT_EQ(Fmt_Detect(ws), 2);  // WordStar is off: the statistics go on to text
    // Neither 52 nor 32 is on, and a compound file does not fall back to text as the Pascal source
    // does.
    EXPECT_EQ(Fmt_Detect(book), 1);
  }
  {
    const EnabledFormats only({2});
    // Detection for callers outside an index sees every format, and leaves
    // the index's own set as it was.
    EXPECT_EQ(Fmt_Detect_All_Enabled(html), 49);
    EXPECT_EQ(Fmt_Detect_All_Enabled(book), 52);
    EXPECT_FALSE(Fmt_Enabled(49));
    EXPECT_TRUE(Fmt_Enabled(2));
  }
}

TEST(FormatDetectTest, NothingOutsideTheEnabledSet) {
  std::vector<ShortString> paths;
  for (const Fixture& f : Fixtures())
    if (std::string(f.name) != "letter.doc") paths.push_back(InputFixture(f.name, f.bytes));
  paths.push_back(ShortString(*plat::NativeToWin(Letter_Doc_Path())));
  // The fixed seed gives the same 40 sets on every run, so the round number in a failure message
  // is enough to find the set again.
  std::mt19937 rng(4105);
  for (int round = 0; round < 40; ++round) {
    std::bitset<kCfgFormatCodes> set;
    // Turns on about one format in three, so most rounds force some inputs away from their usual
    // code.
    for (int f = 0; f < kCfgFormatCodes; ++f) set.set(f, rng() % 3 == 0);
    const EnabledFormats some(set);
    for (const ShortString& p : paths) {
      const int got = Fmt_Detect(p);
      // 0 and 1 may come back whatever the set holds, while a higher code must be in it.
      EXPECT_TRUE(got <= 1 || set.test(got)) << p.str() << " gave " << got << " in round " << round;
    }
  }
}

}  // namespace
}  // namespace kelm
