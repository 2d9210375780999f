/*
 * Checks the word-processor readers against small documents built in memory. The builders make a
 * format's header and place the text where that header says, some with trailing bytes that must
 * not be read. Rows() pairs such documents with the expected codes, and three tests share it:
 * plain reading, resuming from a checkpoint, and reading cut or random input. The remaining tests
 * wrap streams in compound files and check detection from a file's name and bytes.
 */
#include "engine/input/readers/wordproc/wp_family_readers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/input/format_detect.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/office_fixture.h"
#include "tests/support/wp_fixture.h"

namespace kelm {
namespace {

using test::B16;
using test::Bytes;
using test::Pad;
using test::U16;
using test::U32;
using test::WpRow;
using namespace std::string_literals;

// The first 14 bytes are fixed, and the 32-bit value at offset 14 is the file offset where the
// text ends. Text starts at 128, so "Write" gives 128 + 5 = 133, and the reader has to stop there
// without reaching the ZZZ.
std::string Word(const std::string& text, const std::string& after = "ZZZ") {
  return Pad("\x31\xBE\x00\x00\x00\xAB\x00\x00"s + std::string(6, '\0') + U32(128 + static_cast<uint32_t>(text.size())),
             128) + text + after;
}
// Two 32-bit offsets sit at 34 and 38: the start of the text, 200, and its end. For nine
// characters the end is 209. The x filler and the closing ZZ show up in the result if either
// offset is ignored.
std::string Works(const std::string& text) {
  return Pad(Pad("\x01\xFE", 34) + U32(200) + U32(200 + static_cast<uint32_t>(text.size())), 200, 'x') + text + "ZZ";
}
// Text starts at offset 1024, after the zero padding. The header test looks at the zeros between
// the letters: the row that has 01 in place of the first one is refused.
std::string ProWrite(const std::string& text) { return Pad(Bytes({'a', 0, 'b', 0, 'c', 0}), 1024) + text; }
// The q filler up to offset 1024 is printable, so a reader that starts too early gives itself
// away.
std::string OpenAccess(const std::string& text) { return Pad("\x03\x4C\x54\x32", 1024, 'q') + text; }
// The text's offset is stored at 27 and its length, not its end, at 31. Those fields finish at 35,
// and padding brings the text to offset 40. AFTER lies past the stated length and must not be
// read.
std::string QaWrite(const std::string& text) {
  return Pad(Pad("TBWP", 27) + U32(40) + U32(static_cast<uint32_t>(text.size())), 40) + text + "AFTER";
}
// Records begin at offset 500. The first word must be 90; the row with 91 is refused on opening.
std::string Mass11(const std::string& records) { return Pad(U16(90), 500, 'm') + records; }
// A MASS-11 record of `type`, padded to an even length.
std::string MasRecord(int type, const std::string& bytes) {
  // The stored length counts the type byte and the data, but neither itself nor the padding. "ab"
  // stores 3 and takes 2 + 1 + 2 = 5 bytes, so one zero follows to make 6; "Hello" stores 6 and
  // fills 8 bytes, with no padding.
  std::string s = U16(static_cast<int>(bytes.size()) + 1) + Bytes({type}) + bytes;
  if (s.size() % 2) s += '\0';
  return s;
}
// The header test wants version 4, as the row with 5 is refused. Text counts only after the [edoc]
// line; without that line the document opens and ends at once.
std::string AmiPro(const std::string& text) { return "[ver]\r\n\t4\r\n[sty]\r\n\r\n[edoc]\r\n" + text; }
// A DCA structured field.
std::string Field(int id, const std::string& data) {
  // The length counts the whole field: two bytes for itself, two for the id, one zero byte and the
  // data. A field without data therefore stores 5.
  return B16(static_cast<int>(data.size()) + 5) + B16(id) + std::string(1, '\0') + data;
}
// The document has to open with an E103 field; the row that begins with E104 is refused.
std::string Dca(const std::string& fields) { return Field(0xE103, "") + fields; }

// A row holds a title, the format number, the input bytes and the expected result. In the result
// {n} stands for code n, {26} being the end, and "(open 2)" means that the open step refused the
// file. Code 0 leaves no trace: in the WordStar row 8D and 8A vanish, E4 loses its high bit and
// becomes d, and 1D 02 00 swallows "zz" and leaves one space. Literals are split after hex escapes
// so that a following letter such as b is not taken as another hex digit.
const std::vector<WpRow>& Rows() {
  static const std::vector<WpRow> rows = {
      {"Word for DOS runs to its text end", 5, Word("Hi\x0a" "a\x0b" "b\xff" "c\xc4" "d\t\x0c\x01" "e"),
       "Hi{14}a{13}b c-d{9}{12}e{26}"},
      {"Windows Write", 46, Word("Write"), "Write{26}"},
      {"Word without its header", 5, "plain", "(open 2)"},
      {"text end past the file", 5, Pad("\x31\xBE\x00\x00\x00\xAB\x00\x00"s + std::string(6, '\0') + U32(0xFFFFFFF0), 128) + "ab",
       "ab{26}"},
      {"Works starts and ends where its header says", 34, Works("Works\x0a" "doc"), "Works{14}doc{26}"},
      {"Works without its header", 34, "\x01\xFD" + std::string(60, 'a'), "(open 2)"},
      {"XyWrite", 11, "a\xae" "cmd\xaf" "b\xff" "xy" "Q" "c\x0d\x0a" "d\x80~e", "abQc{14} d e{26}"},
      {"XyWrite unmatched close drops up to the next open", 11, "a\xaf" "hidden\xae" "b", "ab{26}"},
      {"XyWrite command to the end", 11, "a\xae" "never closed", "a{26}"},
      {"Professional Write", 9,
       ProWrite("ab  c\x02" "d\x01" "e\x00"s "f \x00"s "g\xe1\x80\xff\xc0\x90\x10\x07\x04xxh"),
       "ab {1}c{13}d{13}e{14}f {14}ga h{26}"},
      {"Professional Write header", 9, "a\x01" "b\0c\0"s, "(open 2)"},
      {"Open Access", 22, OpenAccess("a\x01" "1234b\x1f" "c\x1e" "d\x00"s "e\x0d" "f\xff\t\x80g"),
       "ab c-d{13}e{14}f g{26}"},
      {"Uniplex lines", 37, "line\n\n.cmd line\ntext@x@@@@y\n@@ dropped\nend", "line{13}{14}{13}text@x@@@@y{13}{13}end{26}"},
      {"Uniplex byte map", 37, "a\x89" "b\x8a" "c\x83" "d\x0d\x81" "e", "a{9}b{14}c de{26}"},
      {"Uniplex dot line at the start and to the end", 37, ".only a command", "{26}"},
      {"Q&A Write", 24,
       QaWrite("a\xff\x01" "b\xff\x80" "B\xff\x90" "c\xff\x85" "I\xff\x91\xff\x81" "U\xff\x95\xff\x50" "d\x07\x80" "e"),
       "a{14}b{3}B{2}c{4}I{2}{5}U{2}d  e{26}"},
      {"Q&A generic file", 24, std::string("FFFFIIII\0hello world\0", 21), "hello world{13}{26}"},
      {"Q&A without its header", 24, "TBWX", "(open 2)"},
      {"MASS-11 records", 29,
       Mass11(MasRecord(3, "Hello") + MasRecord(4, "ab") + MasRecord(5, "zz") +
              MasRecord(3, "\x85\x04 Tx\x83y\x81\x04Pq")),
       "Helloab{13}{14}{9}y{12}q{26}"},
      {"MASS-11 record longer than the file", 29, Mass11(U16(5000) + "\x03" "abc"), "abc{26}"},
      {"MASS-11 header", 29, U16(91) + "x", "(open 2)"},
      {"WordStar", 3,
       ".op\r\nHello wor\xe4 \x1b" "Xy\x1d\x02\x00zzend\x1f\r\n  more\r\n\x8d\x8ax\xa0y\t\x0f\x01\r\n"s,
       "{14}Hello word X endmore{14}x{1}y{9} {14}{26}"},
      {"WordStar dot command to the end", 3, "a\r\n.pa never ends", "a{14}{26}"},
      {"WordStar soft hyphen to the end", 3, "a\x1f  ", "a{26}"},
      {"WordStar 5 header is skipped", 12, "\x1d\x7d" + std::string(126, '\0') + "text", " text{26}"},
      {"WordStar 5 header", 12, "\x1d\x7e", "(open 2)"},
      {"WordStar 2000", 13,
       "\x7f\x20WS2000\x7fHello\x7f\x14\x7f" "a\x0a" "b\x7f\x03x\x7f" "c\t\x01" "d\x7f\x01\x7f" "after",
       " Hello{8}a{14}b c{9}d{26}"},
      {"WordStar 2000 sequence to the end", 13, "a\x7f\x02 never", "a{26}"},
      {"Ami Pro", 30,
       AmiPro("@Body@Hello <+!>world\r\nnext\r\n\r\n@@at <<x <:Fframe> <\\i> </A> <;> <:> <[long <nested> tag]> end\r\n>rest"),
       "Hello worldnext{14}@at <x {14}frame \xe9 \x81 >   end{26}"},
      {"Ami Pro without its text marker", 30, "[ver]\r\n\t4\r\n[sty]\r\nno text here", "{26}"},
      {"Ami Pro tag to the end", 30, AmiPro("a<[never closed <x"), "a{26}"},
      {"Ami Pro header", 30, "[ver]\r\n\t5\r\n", "(open 2)"},
      {"Manuscript", 14,
       "*R2\r\nX header line\nTHello\x1ethere\x1a" "a\x12\x01z" "b\x12\x04z" "i\x12\x00z"s "n\x01q" "c\x10xy"
       "d\x1d" "e\x13" "1(" "\x00skip\nTnote\x00hidden\x13)"s "f\x13" "2x(" "gone\x13)" "g\x00ignored\nZ line\nTlast\x80\x85"s,
       "Hello there{9}a{3}b{4}i{2}nc{9}d{14}e[note]fg{14}last\x80 {26}"},
      {"Manuscript without a text line", 14, "*r2\r\nA\nB\n", "{26}"},
      {"Manuscript header", 14, "*R3\r\n", "(open 2)"},
      {"DCA skips fields up to the text and ends at the end field", 7,
       Dca(Field(0xD9A1, "xyz") + Field(0xE807, "\xC8\x89\x2B\xD1\x03\x00\x00\x15\x40\xCA\x15\xC1"s) +
           Field(0xE106, "") + Field(0xE807, "\xC1\xC1")),
       "Hi{13} A{26}"},
      {"DCA text over two fields", 7, Dca(Field(0xE807, "\xC8") + Field(0xE807, "\x89")), "Hi{26}"},
      {"DCA field longer than the file", 7, Dca(B16(9000) + B16(0xE807) + "\0\xC8"s), "H{26}"},
      {"DCA header", 7, "\x00\x05\xE1\x04"s, "(open 2)"},
      {"FFT", 19, "\xC8\x89\x2B\xD2\x04\x85\x00\x40\xC1\x15"s, "HiA{13}{26}"},
      {"generic text runs", 32, std::string("\0hello 1234\0", 12), "hello 1234{13}{26}"},
      {"generic four equal letters begin no run", 32, std::string("\0AAAAbcd\x01", 9), "{26}"},
      {"generic run to the end", 32, "ab.cdef!", "cdef!{13}{26}"},
  };
  return rows;
}

TEST(WpFamilyReadersTest, ReaderTable) { test::ExpectRows(Rows().data(), Rows().size()); }


// A WordPerfect 6 document with a summary, a footnote, a packet chain that
// leads back to itself, hidden text and codes of every kind.
std::string Wp6WithPackets() {
  const std::string summary = U16(16) + U16(17) + U16(0) + U16('T') + U16(0) + U16('x') + U16(0);
  // Packets are numbered from 1 in list order, so the D7 code shows packet 2, the note, and the D6
  // code packet 3. Packet 3 names packet 3 again, which closes the loop that the reader must get
  // out of.
  return test::Wp6({{0x12, summary}, {8, test::Wp6Text("note")}, {0x1B, test::Wp6Names(3)}},
                   "a" + test::Wp6Shows(0xD7, 0, 2) + "b" + test::Wp6Shows(0xD6, 0, 3) + Bytes({0xF0, 27, 1, 0xF0}) +
                       Bytes({0xF1, 0, 0, 0, 0xF1}) + "h" + Bytes({0xF1, 1, 0, 0, 0xF1}) +
                       test::Wp6Group(0xD0, 4, "") + "c\xcf\x20");
}

// Formats that get the random-byte rounds below. A new reader has to be added here by hand to take
// part in them.
const int kFamily[] = {3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 19, 22, 24, 26, 27, 29, 30, 32, 34, 37, 46};

// Here the codes themselves do not matter, only that a reader reaches its end on damaged input and
// does not loop.
TEST(WpFamilyReadersTest, EveryReaderEndsOnTruncatedAndGarbageInput) {
  // The seed is fixed, so a failing round meets the same bytes on the next run.
  std::mt19937 rng(1234);
  std::vector<std::pair<int, std::string>> docs;
  for (const WpRow& row : Rows()) docs.emplace_back(row.format, row.input);
  // The signature, the 32-bit offset and eight more bytes make 4 + 4 + 8 = 16, which is the offset
  // stored: text starts right behind the header.
  const std::string wp5 = "\xFFWPC" + U32(16) + Bytes({1, 10, 0, 0, 0, 0, 0, 0});
  docs.emplace_back(6, wp5 + Bytes({0xD6, 0, 0x40, 0, 1, 2, 3, 4}) + "text");
  const std::string wp6 = Wp6WithPackets();
  docs.emplace_back(6, wp6);
  for (const auto& [format, bytes] : docs) {
    // Documents of up to 600 bytes are cut at each length, from the empty file to the whole one.
    // Longer ones, mostly padding, are cut at every 37th length to keep the run short.
    for (size_t n = 0; n <= bytes.size(); n += bytes.size() > 600 ? 37 : 1)
      EXPECT_TRUE(test::ReaderEnds(format, bytes.substr(0, n))) << format << " cut at " << n;
  }
  // Garbage after each format's header, and garbage alone.
  for (int format : kFamily) {
    for (int round = 0; round < 4; ++round) {
      std::string junk(4096, '\0');
      for (char& c : junk) c = static_cast<char>(rng());
      std::string head;
      // Each match overwrites head, so the last document of the format supplies it. Formats 4, 10,
      // 15, 16, 26 and 27 have no document here; their head stays empty and both checks below get
      // the bare junk.
      for (const auto& [f, bytes] : docs)
        if (f == format) head = bytes.substr(0, std::min<size_t>(bytes.size(), 1024));
      EXPECT_TRUE(test::ReaderEnds(format, head + junk)) << format << " round " << round;
      EXPECT_TRUE(test::ReaderEnds(format, junk)) << format << " round " << round;
    }
  }
  // WordPerfect 6 with its summary first.
  test::PropertySwitches on(true, true);
  // This loop takes no larger steps, so a cut falls inside each packet and each code.
  for (size_t n = 0; n <= wp6.size(); ++n) EXPECT_TRUE(test::ReaderEnds(6, wp6.substr(0, n))) << "summary cut at " << n;
  for (int round = 0; round < 4; ++round) {
    std::string junk(4096, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    // The first 16 bytes are kept, so the random bytes take the place of what follows the opening
    // header.
    EXPECT_TRUE(test::ReaderEnds(6, wp6.substr(0, 16) + junk)) << "summary round " << round;
  }
  // Block chains that loop are reported as corrupt documents.
  Err_Clear_Text();
  // The error state is reset so that an error raised by the damaged input does not carry over into
  // a later test.
  Err_Set_Flag(false);
}

// Reads the same table with interruptions and expects unchanged results. What a reader remembers
// between codes must survive the resume: WordStar keeps its line-start bit in ExtraPosition, and
// if that fell back to 0 in mid-line, a full stop there would be taken for a dot command and the
// rest of the line lost.
TEST(WpFamilyReadersTest, CheckpointResumesTheSameCodes) {
  test::ExpectRowsResume(Rows().data(), Rows().size(), 3);
}

// Reads documents stored as streams of a compound file, where offsets in a header count from the
// start of the stream. The Works header takes 34 + 8 + 22 = 64 bytes, so its nine characters run
// from 64 to 73 and the ZZ stays out.
TEST(WpFamilyReadersTest, DocumentsInCompoundFiles) {
  // The Works stream needs no 01 FE of its own; its header fields are the stream's.
  const std::string works = Pad("\x07\x07"s, 34) + U32(64) + U32(64 + 9) + Pad("", 22) + "Works doc" + "ZZ";
  const std::string wp5 = "\xFFWPC"s + U32(16) + Bytes({1, 10, 0, 0, 0, 0, 0, 0}) + "Perfect";
  // The control bytes on both sides bound the text, so the generic reader reports one run.
  const std::string sheet = "\x01\x02"s + "cell text" + "\x00\x03"s;
  // A file that lacks the wanted stream fails with "(open 1)", unlike a bad header, which gives 2.
  // The row declared as format 10 shows that the content of the stream decides how it is read.
  const WpRow rows[] = {
      {"Works in its MN0 stream", 34, test::MakeCompoundFile({{"MN0", works}}), "Works doc{26}"},
      {"Works in a control-prefixed MN0 stream", 34, test::MakeCompoundFile({{"\x03MN0"s, works}}), "Works doc{26}"},
      {"WordPerfect in its stream", 6, test::MakeCompoundFile({{"PerfectOffice_Main", wp5}}), "Perfect{26}"},
      {"WordPerfect 6 in its stream", 6,
       test::MakeCompoundFile({{"PerfectOffice_Main", test::Wp6({{8, test::Wp6Text("fn")}}, "Six" + test::Wp6Shows(0xD7, 0, 1))}}),
       "Six[fn]{26}"},
      {"WordPerfect 4.2 declared, WordPerfect 5 in the stream", 10,
       test::MakeCompoundFile({{"PerfectOffice_Main", wp5}}), "Perfect{26}"},
      {"spreadsheet stream read by the generic reader", 32, test::MakeCompoundFile({{"Workbook", sheet}}),
       "cell text{13}{26}"},
      {"compound file without the stream", 6, test::MakeCompoundFile({{"Other", wp5}}), "(open 1)"},
  };
  test::ExpectRows(rows, std::size(rows));
}

// Detection gets both a name and bytes. The .doc and .wri rows come from the same builder, so
// their headers differ only in the text end, yet they must give 5 and 46.
TEST(WpFamilyReadersTest, DetectionNamesTheFormats) {
  const std::string wp5 = "\xFFWPC" + U32(16) + Bytes({1, 10, 0, 0, 0, 0, 0, 0}) + "words of text here";
  const struct {
    std::string name;
    std::string bytes;
    int format;
  } rows[] = {
      {"a.wp", wp5, 6},
      {"a.wpd", test::Wp6({}, "words of text here"), 6},
      {"a.dca", Dca(Field(0xE807, "\xC8\x89")), 7},
      {"a.doc", Word("Word text"), 5},
      {"a.wri", Word("Write text"), 46},
      {"a.wps", Works("Works text"), 34},
      {"a.oa", OpenAccess("text"), 22},
      {"a.qa", QaWrite("text"), 24},
      {"a.m11", Mass11(MasRecord(3, "text")), 29},
      {"a.sam", AmiPro("text"), 30},
      {"a.ws5", "\x1d\x7d" + std::string(126, '\0') + "text", 12},
      {"a.ws2", "\x7f\x20WS2000\x7f text", 13},
      {"a.ms", "*R2\rTtext", 14},
      {"a.pw", ProWrite("text"), 9},
      {"a.fft", "\xC8\x89\x2B\xD2\x04\x85\x00\x40\xC1"s, 19},
      {"a.upx", "heading\r\n@@\r\nbody text", 37},
      {"a.qw", "FFFFIIII\0\0words"s, 24},
      {"a.wk1", "\x00\x00\x02\x00\x06\x04sheet"s, 32},
  };
  // The row's name goes into the message, and the loop carries on after a mismatch, so one run
  // shows each format that fails.
  for (const auto& row : rows)
    EXPECT_EQ(Fmt_Detect_All_Enabled(test::InputFixture(row.name, row.bytes)), row.format) << row.name;
}

}  // namespace
}  // namespace kelm
