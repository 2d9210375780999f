/*
 * Checks the MP3 reader and the ID3v2 parser beneath it. Small helpers assemble tags byte by byte,
 * so the tables can state exactly which bytes give which text. The document tests write a file,
 * set Format and Options in the shared ReaderState, open the file, collect its codes up to the
 * closing 0x1A and close it before the next one. Two tests compare with tags written by outside
 * tools and are skipped where those are not installed. The Id3v2TagTest cases call the parser
 * directly for its result bits and its frames.
 */
#include "engine/input/readers/data/mp3_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/input/readers/data/id3v2_tag.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

using test::ShowBytes;

// Tag bytes laid out as the formats have them.
std::string Be32(uint32_t v) {
  // Most significant byte first, as version 2.3 stores frame sizes: 1000 becomes 00 00 03 E8.
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string SyncSafe(uint32_t v) {
  // Seven bits per byte with the top bit clear, so that a size cannot look like an MPEG sync: 257
  // becomes 00 00 02 01.
  return std::string{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
                     static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}
std::string Frame(const std::string& id, const std::string& data, uint8_t format_flags = 0) {
  // Identifier, data size, a status byte of 0, the format byte (0x80 marks compressed data), then
  // the data. The size is plain, not sync-safe; below 128 both forms have the same bytes, which is
  // why these frames also serve in version 4 tags.
  return id + Be32(static_cast<uint32_t>(data.size())) + std::string(1, '\0') +
         std::string(1, static_cast<char>(format_flags)) + data;
}
std::string Latin(const std::string& s) { return std::string(1, '\0') + s; }
std::string Wide(std::u16string_view s, bool little = true) {
  std::string out = little ? "\x01\xFF\xFE" : "\x01\xFE\xFF";
  for (char16_t c : s) {
    const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}
// A tag: header (version 3 unless told), frames, some padding.
std::string V2(const std::string& frames, uint8_t flags = 0, uint8_t version = 3,
               size_t padding = 16) {
  // The size in the header counts the frames and the padding but not the ten header bytes. Zero
  // padding shows where the frames stop; with a padding of 0 they end exactly with the tag.
  const std::string body = frames + std::string(padding, '\0');
  return "ID3" + std::string{static_cast<char>(version), '\0', static_cast<char>(flags)} +
         SyncSafe(static_cast<uint32_t>(body.size())) + body;
}
std::string V1(const std::string& title, const std::string& artist, const std::string& album,
               const std::string& year, const std::string& comment, uint8_t genre) {
  auto pad = [](std::string s, size_t n) {
    // resize pads a short field with NULs and cuts a long one, so the tag has 128 bytes whatever
    // is passed in: 3 + 30 + 30 + 30 + 4 + 30 + 1.
    s.resize(n, '\0');
    return s;
  };
  return "TAG" + pad(title, 30) + pad(artist, 30) + pad(album, 30) + pad(year, 4) +
         pad(comment, 30) + std::string(1, static_cast<char>(genre));
}
// Audio stand-in: an MPEG frame header, then bytes that are never a "TAG".
const std::string kAudio = "\xFF\xFB\x90\x44" + std::string(296, '\x55');

// The rows cover the edges of the blank rule: a run of capitals stays together, a digit before a
// capital gives no blank, and "_" lies between 'Z' and 'a' in ASCII and so counts as a capital
// after "c".
TEST(Mp3ReaderTest, ReadableNames) {
  struct Row {
    const char* path;
    const char* name;
  } rows[] = {{"C:\\music\\TwoWords.mp3", "Two Words.mp3"},
              {"MyBestSong.MP3", "My Best Song.MP3"},
              {"ABCdef.mp3", "ABCdef.mp3"},
              {"song2Go.mp3", "song2Go.mp3"},
              {"abc_def.mp3", "abc _def.mp3"},
              {"/home/ann/lowercase.mp3", "lowercase.mp3"}};
  for (const Row& r : rows) EXPECT_EQ(Mp3_Readable_Name(r.path).str(), r.name) << r.path;
}

TEST(Mp3ReaderTest, GenreNames) {
  EXPECT_EQ(Mp3_Genre_Name(0), "Blues");
  EXPECT_EQ(Mp3_Genre_Name(17), "Rock");
  // 79 and 80 sit on either side of the point where the extension begins, and 114 and 115 on
  // either side of the end of the table, so a shifted entry shows up here.
  EXPECT_EQ(Mp3_Genre_Name(79), "Hard Rock");
  EXPECT_EQ(Mp3_Genre_Name(80), "Folk");
  EXPECT_EQ(Mp3_Genre_Name(114), "Samba");
  EXPECT_EQ(Mp3_Genre_Name(115), "");
  EXPECT_EQ(Mp3_Genre_Name(255), "");
}

std::string Compressed(const std::string& data) {
  uLongf n = compressBound(data.size());
  std::string out(n, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &n,
                     reinterpret_cast<const Bytef*>(data.data()), data.size()),
            Z_OK);
  out.resize(n);
  // The unpacked size stands before the zlib data, as a version 2.3 frame with the compression
  // flag 0x80 has it.
  return Be32(static_cast<uint32_t>(data.size())) + out;
}

TEST(Mp3ReaderTest, DocumentsOfTheirNameAndTag) {
  const std::string name = "MP3: Night Song.mp3\x0e";
  // Some rows rest on sizes. The lone version 1 tag is exactly 128 bytes, and the reader wants
  // more than that. The year "20011" is cut to four characters. In the unsynchronised row the size
  // is set to 4 although 5 bytes are stored, as it counts the data once the 0 after 0xFF is
  // dropped. The extended header's size of 10 is 2 flag bytes, 4 for the padding size and 4 for
  // the CRC.
  struct Row {
    const char* label;
    std::string bytes;
    std::string text;
    std::string title;
  } rows[] = {
      {"no tag: the name line alone", kAudio, name, "Night Song.mp3"},
      {"a file of 128 bytes or less has no tag read", V1("Hello", "", "", "", "", 17), name,
       "Night Song.mp3"},
      {"version 1, genre 17", kAudio + V1("Hello", "Ann Lee", "Best Of", "1999", "fine", 17),
       name + "Title: Hello\x0e"
              "Artist: Ann Lee\x0e"
              "Album: Best Of\x0e"
              "Year: 1999\x0e"
              "Comment: fine\x0e"
              "Genre: Rock\x0e",
       "Hello"},
      {"version 1, genre 255: no genre line; blank fields: no lines",
       kAudio + V1("Hello   ", "   ", "", "", std::string("c\0\x07", 3), 255),
       name + "Title: Hello\x0e"
              "Comment: c\x0e",
       "Hello"},
      {"version 1 fields holding reader codes",
       kAudio + V1("a\x1a"
                   "b",
                   "", "", "", "", 12),
       name + "Title: a b\x0e"
              "Genre: Other\x0e",
       "a b"},
      {"version 2.3 text frames",
       V2(Frame("TIT2", Latin("Sun")) + Frame("TPE1", Latin("Bo")) + Frame("TALB", Latin("Days")) +
          Frame("TYER", Latin("20011")) + Frame("TCON", Latin("(17)")) + Frame("COMM", "eng\0x")) +
           kAudio,
       name + "Title: Sun\x0e"
              "Artist: Bo\x0e"
              "Album: Days\x0e"
              "Year: 2001\x0e"
              "Genre: Rock\x0e",
       "Sun"},
      {"a UTF-16 title with a byte-order mark, in the engine's code page",
       V2(Frame("TIT2", Wide(u"Caf\u00e9 \u20acuro")) + Frame("TPE1", Wide(u"Big", false))) +
           kAudio,
       name + "Title: Caf\xe9 \x80uro\x0e"
              "Artist: Big\x0e",
       "Caf\xe9 \x80uro"},
      {"UTF-16 without a byte-order mark gives no text",
       V2(Frame("TIT2",
                "\x01"
                "a\0b\0")) +
           kAudio,
       name, "Night Song.mp3"},
      {"a version 2.4 tag reads as 2.3 does", V2(Frame("TIT2", Latin("Sun")), 0, 4) + kAudio,
       name + "Title: Sun\x0e", "Sun"},
      {"unsynchronisation drops the 0 after 0xFF",
       V2(Frame("TIT2", std::string("\0a\xFF\0b", 5)).replace(4, 4, Be32(4)), 0x80) + kAudio,
       name + "Title: a\xFF"
              "b\x0e",
       "a\xFF"
       "b"},
      {"an extended header with a CRC",
       V2(Be32(10) + std::string("\x80\0", 2) + Be32(16) + Be32(0x12345678) +
              Frame("TIT2", Latin("Ext")),
          0x40) +
           kAudio,
       name + "Title: Ext\x0e", "Ext"},
      {"a compressed text frame", V2(Frame("TIT2", Compressed(Latin("Packed")), 0x80)) + kAudio,
       name + "Title: Packed\x0e", "Packed"},
      {"a frame identifier that is not upper case: the tag is not used",
       V2(Frame("TIT2", Latin("Sun")) + Frame("tpe1", Latin("x"))) + kAudio, name,
       "Night Song.mp3"},
      {"version 1 wins over version 2",
       V2(Frame("TIT2", Latin("Two"))) + kAudio + V1("One", "", "", "", "", 255),
       name + "Title: One\x0e", "One"},
  };
  for (const Row& r : rows) {
    const ShortString path = test::InputFixture("NightSong.mp3", r.bytes);
    Rdr().Format = 60;
    Rdr().Options = 0;
    ASSERT_EQ(Line_Open_Document(path), 0) << r.label;
    std::string text;
    for (int code : test::ReadCodes()) text += static_cast<char>(code);
    // The rows leave out the 0x1A that closes each text, so it is added here.
    EXPECT_EQ(ShowBytes(text), ShowBytes(r.text + "\x1a")) << r.label;
    EXPECT_EQ(ShowBytes(Rdr().DocumentTitle.str()), ShowBytes(r.title)) << r.label;
    Line_Close_Document();
  }
}

TEST(Mp3ReaderTest, AUtf8FileNameIsTextInTheEnginesCodePage) {
  // The accented e is the two bytes C3 A9 in the path and the one byte E9 in the text. These are
  // outside the reader's name range, so the "S" after them gets no blank, unlike the one in
  // "NightSong".
  const ShortString path = test::InputFixture("Caf\xC3\xA9Song.mp3", kAudio);
  Rdr().Format = 60;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(path), 0);
  std::string text;
  for (int code : test::ReadCodes()) text += static_cast<char>(code);
  EXPECT_EQ(ShowBytes(text), ShowBytes("MP3: Caf\xE9Song.mp3\x0e\x1a"));
  Line_Close_Document();
}

// Tags written by Debian's id3v2 read as the tool lists them.
TEST(Mp3ReaderTest, TagsWrittenByTheId3v2Tool) {
  if (access("/usr/bin/id3v2", X_OK) != 0) GTEST_SKIP() << "id3v2 is not installed";
  const std::string dir = test::MakeTempDir();
  // A document that does not open gives an empty string, which then fails the comparison in the
  // caller.
  const auto read = [](const std::string& native) {
    Rdr().Format = 60;
    Rdr().Options = 0;
    std::string text;
    if (Line_Open_Document(ShortString(*plat::NativeToWin(native))) == 0)
      for (int code : test::ReadCodes()) text += static_cast<char>(code);
    Line_Close_Document();
    return text;
  };
  // The tool's listing: frame identifier -> value.
  const auto listed = [&](const std::string& native) {
    EXPECT_EQ(std::system(("/usr/bin/id3v2 -l '" + native + "' > '" + dir + "/list.txt'").c_str()),
              0);
    std::map<std::string, std::string> frames;
    std::istringstream in(test::ReadFile(dir + "/list.txt"));
    for (std::string line; std::getline(in, line);) {
      // A listing line has the shape "TIT2 (...): value": a four-character identifier, a blank and
      // a description in brackets. Lines of another shape are passed over, and the value is what
      // follows the first "): ".
      const size_t colon = line.find("): ");
      if (line.size() > 5 && line[4] == ' ' && colon != std::string::npos)
        frames[line.substr(0, 4)] = line.substr(colon + 3);
    }
    return frames;
  };
  // Two files, so that one carries just a version 2 tag (option -2) and the other just a version 1
  // tag (option -1), and neither tag can fill gaps in the other. The capitals in the names also
  // exercise the split into words.
  const std::string v2 = dir + "/HarbourLights.mp3", v1 = dir + "/NightSong.mp3";
  test::WriteFile(v2, kAudio);
  test::WriteFile(v1, kAudio);
  ASSERT_EQ(
      std::system(
          ("/usr/bin/id3v2 -2 -t 'Harbour Lights' -a 'Ann Lee' -A Quayside -y 1999 -c fine '" + v2 +
           "'")
              .c_str()),
      0);
  ASSERT_EQ(std::system(("/usr/bin/id3v2 -1 -t 'Night Song' -a Bo -A Days -y 2001 -g 17 -c calm '" +
                         v1 + "'")
                            .c_str()),
            0);
  const std::map<std::string, std::string> frames = listed(v2);
  // at() below throws for an absent key, so the four identifiers are checked first; each count is
  // 0 or 1.
  ASSERT_EQ(
      frames.count("TIT2") + frames.count("TPE1") + frames.count("TALB") + frames.count("TYER"),
      4u);
  // The expected values come from the tool's own listing, except the comment, which is written
  // out. The tool was given no genre here, so no Genre line is expected.
  EXPECT_EQ(ShowBytes(read(v2)),
            ShowBytes("MP3: Harbour Lights.mp3\x0eTitle: " + frames.at("TIT2") +
                      "\x0e"
                      "Artist: " +
                      frames.at("TPE1") +
                      "\x0e"
                      "Album: " +
                      frames.at("TALB") +
                      "\x0e"
                      "Year: " +
                      frames.at("TYER") +
                      "\x0e"
                      "Comment: fine\x0e\x1a"));
  EXPECT_EQ(ShowBytes(read(v1)), ShowBytes("MP3: Night Song.mp3\x0eTitle: Night Song\x0e"
                                           "Artist: Bo\x0e"
                                           "Album: Days\x0e"
                                           "Year: 2001\x0e"
                                           "Comment: calm\x0e"
                                           "Genre: Rock\x0e\x1a"));
}

TEST(Mp3ReaderTest, GenreTexts) {
  // "(17)Hard" shows that text after the number wins over the number's name, "(200)" that a number
  // past the list gives nothing, and "((17)" that a doubled bracket is left as written.
  const std::pair<const char*, const char*> rows[] = {
      {"(17)", "Rock"}, {"17", "Rock"}, {"(17)Rock", "Rock"}, {"(17)Hard", "Hard"},
      {"(RX)", "Remix"}, {"(CR)", "Cover"}, {"Ska", "Ska"},  {"(200)", ""},
      {"((17)", "((17)"}, {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(Mp3_Genre_Text(in).str(), out) << in;
}

// Version 2.4 and 2.3 tags written by mutagen, in UTF-8 and UTF-16 texts,
// read as mutagen reads them back; version 2.2 (as iTunes writes) the same.
TEST(Mp3ReaderTest, TagsWrittenByMutagen) {
  if (std::system("/usr/bin/python3 -c 'import mutagen' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-mutagen";
  const std::string dir = test::MakeTempDir();
  const std::string script = dir + "/tag.py";
  test::WriteFile(script, R"(import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TDRC, COMM, TCON, TPE2, TCOP
path, version = sys.argv[1], int(sys.argv[2])
# MPEG-1 Layer III frames, 128 kbit/s at 44.1 kHz
open(path, 'wb').write((b'\xff\xfb\x90\x00' + bytes(413)) * 8)
t = ID3()
t.add(TIT2(encoding=3, text='Caf\u00e9 No\u00ebl'))
t.add(TPE1(encoding=1, text='J\u00fcrgen M\u00fcller'))
t.add(TALB(encoding=3, text='Z\u00fcrich Nights'))
t.add(TDRC(encoding=3, text='2003'))
t.add(COMM(encoding=1, lang='deu', desc='', text='sch\u00f6n'))
t.add(TCON(encoding=3, text='(17)'))
t.add(TPE2(encoding=3, text='Das Orchester'))
t.add(TCOP(encoding=3, text='2003 Label'))
if version == 2:
    # mutagen reads version 2.2 but writes 3 and 4 only: its 2.2 frames are
    # laid out here with three-letter names and 24-bit sizes.
    from mutagen.id3 import TT2, TP1, TAL, TYE, COM, TCO, TP2, TCR
    from mutagen.id3._tags import ID3SaveConfig
    old = [TT2(encoding=3, text='Caf\u00e9 No\u00ebl'), TP1(encoding=1, text='J\u00fcrgen M\u00fcller'),
           TAL(encoding=1, text='Z\u00fcrich Nights'), TYE(encoding=0, text='2003'),
           COM(encoding=1, lang='deu', desc='', text='sch\u00f6n'), TCO(encoding=0, text='(17)'),
           TP2(encoding=0, text='Das Orchester'), TCR(encoding=0, text='2003 Label')]
    body = b''
    for f in old:
        data = f._writeData(ID3SaveConfig(3, '/'))
        body += type(f).__name__.encode() + len(data).to_bytes(3, 'big') + data
    body += bytes(32)
    size = bytes((len(body) >> s) & 0x7F for s in (21, 14, 7, 0))
    open(path, 'wb').write(b'ID3\x02\x00\x00' + size + body + (b'\xff\xfb\x90\x00' + bytes(413)) * 8)
else:
    t.save(path, v2_version=version)
back = ID3(path)
assert back.version[1] == version
genre = back['TCON'].genres[0]
out = [back['TIT2'].text[0], back['TPE1'].text[0], back['TALB'].text[0], str(back['TDRC'].text[0])[:4],
       back.getall('COMM')[0].text[0], genre, back['TPE2'].text[0], back['TCOP'].text[0]]
open(path + '.txt', 'wb').write(chr(10).join(out).encode('cp1252'))
)");
  // One path serves the three versions; the script opens it for writing from scratch, so no tag
  // from the pass before remains.
  for (const int version : {4, 3, 2}) {
    SCOPED_TRACE(version);
    const std::string mp3 = dir + "/Tagged.mp3";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' '" + mp3 + "' " + std::to_string(version)).c_str()), 0);
    std::vector<std::string> want;
    std::istringstream in(test::ReadFile(mp3 + ".txt"));
    for (std::string line; std::getline(in, line);) want.push_back(line);
    // want[0] to want[7] are indexed below, so a short list has to stop the test here.
    ASSERT_EQ(want.size(), 8u);
    Rdr().Format = 60;
    Rdr().Options = 0;
    ASSERT_EQ(Line_Open_Document(ShortString(*plat::NativeToWin(mp3))), 0);
    std::string text;
    for (int code : test::ReadCodes()) text += static_cast<char>(code);
    Line_Close_Document();
    // The literals are broken after \x0e where the next letter is A or C, because these are hex
    // digits and would be taken into the escape. Title, Year and Genre can follow it directly, as
    // T, Y and G are not hex digits.
    EXPECT_EQ(ShowBytes(text), ShowBytes("MP3: Tagged.mp3\x0eTitle: " + want[0] + "\x0e" "Artist: " + want[1] +
                                         "\x0e" "Album: " + want[2] + "\x0eYear: " + want[3] +
                                         "\x0e" "Comment: " + want[4] + "\x0eGenre: " + want[5] +
                                         "\x0e" "Album artist: " + want[6] + "\x0e" "Copyright: " + want[7] +
                                         "\x0e\x1a"));
  }
}

TEST(Mp3ReaderTest, TheTextIsCutAt255) {
  const std::string f30(30, 'w');
  const ShortString path = test::InputFixture(std::string(150, 'n') + ".mp3",
                                              kAudio + V1(f30, f30, f30, "2000", f30, 17));
  Rdr().Format = 60;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(path), 0);
  EXPECT_EQ(Rdr().DocumentSize, 255);
  // The title is taken from the tag field and not from the cut text, so it keeps its 30
  // characters.
  EXPECT_EQ(Rdr().DocumentTitle.str(), f30);
  Line_Close_Document();
}

TEST(Id3v2TagTest, LoadResults) {
  // This frame takes 10 + 2 = 12 bytes, so V2(title) announces 28 bytes with its padding and is 38
  // bytes long. Cut to 20, it has 10 bytes where 28 are announced, which is the row beyond the end
  // of the file.
  const std::string title = Frame("TIT2", Latin("t"));
  // The result is a set of bits that can be combined, such as kId3FlagsSet | kId3BadFrame. Frames
  // read before an error stay in the list: a bad second frame leaves a count of 1.
  struct Row {
    const char* label;
    std::string bytes;
    uint16_t result;
    size_t frames;
  } rows[] = {
      {"nothing", "", kId3NoHeader, 0},
      {"shorter than a header", "ID3\x03\0\0\0\0\0", kId3NoHeader, 0},
      {"no mark", "ID4\x03" + std::string(6, '\0'), kId3NoHeader, 0},
      {"a size byte of 0x80", std::string("ID3\x03\0\0\0\0\x80\0", 10), kId3NoHeader, 0},
      {"version 0xFF", std::string("ID3\xFF\0\0\0\0\0\0", 10), kId3NoHeader, 0},
      {"version 4", V2(title, 0, 4), 0, 1},
      {"version 2.2: three-letter frames", V2(std::string("TT2\0\0\x02\0t", 8) + std::string("XYZ\0\0\x01q", 7), 0, 2),
       0, 2},
      {"version 2.2 compressed: no frames", V2(std::string("TT2\0\0\x02\0t", 8), 0x40, 2), kId3FlagsSet, 0},
      {"version 5", V2(title, 0, 5), kId3OtherVersion, 0},
      {"sound", V2(title + Frame("TPE1", Latin("a"))), 0, 2},
      {"experimental flag", V2(title, 0x20), kId3FlagsSet, 1},
      {"an unknown flag bit", V2(title, 0x01), kId3FlagsSet | kId3UnknownFlags, 1},
      {"beyond the end of the file", V2(title).substr(0, 20), kId3BeyondFile, 0},
      {"a bad identifier", V2(title + Frame("T!T2", Latin("x"))), kId3BadFrameId, 1},
      {"a frame larger than what remains", V2(title + Frame("TPE1", "").replace(4, 4, Be32(1000))),
       kId3BadFrame, 1},
      {"a frame too small for its format fields", V2(Frame("TIT2", "ab", 0x80)), kId3BadFrame, 0},
      {"an unknown extended-header flag",
       V2(Be32(6) + std::string("\x40\0", 2) + Be32(0) + title, 0x40),
       kId3FlagsSet | kId3ExtendedFlags, 1},
      {"an extended header larger than the tag",
       V2(Be32(60000) + std::string(6, '\0') + title, 0x40, 3, 0), kId3FlagsSet | kId3BadFrame, 0},
      {"no padding: the frames end with the tag", V2(title, 0, 3, 0), 0, 1},
      {"a few bytes after the frames", V2(title, 0, 3, 0) + "x", 0, 1},
  };
  for (const Row& r : rows) {
    Tid3v2tag tag;
    EXPECT_EQ(tag.Load_Bytes(r.bytes), r.result) << r.label;
    EXPECT_EQ(tag.frames().Count(), r.frames) << r.label;
  }
}

TEST(Id3v2TagTest, FramesAndTheirText) {
  Tid3v2tag tag;
  // TPE1 and TALB hold the control character 5 with more text behind it, to show where Get_Text
  // stops; TXXX and APIC are present but give no text. u"c" is a literal of its own because \x05c
  // would be read as one character.
  const std::string bytes = V2(Frame("TIT2", Latin("one")) + Frame("TXXX", Latin("user")) +
                               Frame("TPE1", std::string("\0a\x05z", 4)) +
                               Frame("TALB", Wide(u"ab\x05"
                                                  u"c")) +
                               Frame("TCOM",
                                     "\x03"
                                     "utf8") +
                               Frame("APIC", std::string(40, 'p')));
  ASSERT_EQ(tag.Load_Bytes(bytes), 0);
  ASSERT_EQ(tag.frames().Count(), 6u);
  // Frames are numbered from 1, so 6 is the last of the six and 7 is out of range.
  EXPECT_EQ(std::string(tag.frames().Frame(6).id), "APIC");
  EXPECT_EQ(tag.frames().Frame(6).data_size, 40u);
  try {
    tag.frames().Frame(7);
    ADD_FAILURE() << "no range error";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Array range out of Bounds.");
  }
  ShortString t;
  EXPECT_TRUE(tag.Get_Text("TIT2", t));
  EXPECT_EQ(t.str(), "one");
  EXPECT_FALSE(tag.Get_Text("TXXX", t));
  EXPECT_FALSE(tag.Get_Text("APIC", t));
  EXPECT_FALSE(tag.Get_Text("TIT", t));
  tag.Get_Text("TPE1", t);
  EXPECT_EQ(t.str(), "a");
  // Text ends at a control character; UTF-8 text (encoding 3) is read.
  EXPECT_TRUE(tag.Get_Text("TALB", t));
  EXPECT_EQ(t.str(), "ab");
  EXPECT_TRUE(tag.Get_Text("TCOM", t));
  EXPECT_EQ(t.str(), "utf8");
  // A file that does not exist: result 0 and no frames.
  EXPECT_EQ(tag.Load(*plat::NativeToWin(test::MakeTempDir() + "/missing.mp3"), 0), 0);
  EXPECT_EQ(tag.frames().Count(), 0u);
  // A start position beyond the end.
  const ShortString path = test::InputFixture("t.mp3", bytes);
  EXPECT_EQ(tag.Load(path.view(), static_cast<int64_t>(bytes.size()) + 5), kId3NoHeader);
  EXPECT_EQ(tag.Load(path.view(), 0), 0);
  EXPECT_EQ(tag.frames().Count(), 6u);
  EXPECT_FALSE(tag.read_only());
}

}  // namespace
}  // namespace kelm
