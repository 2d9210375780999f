#include "engine/input/readers/office/ppt_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cfb_writer.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::Le16;
using test::Le32;
using test::ReadDocument;
using test::ShowBytes;
using test::Words;

// A PowerPoint 97 record; containers (version 0x0F) hold the records given.
std::string Record(uint16_t type, const std::string& body, uint16_t version = 0) {
  return Le16(version) + Le16(type) + Le32(static_cast<uint32_t>(body.size())) + body;
}
std::string Container(uint16_t type, const std::string& body) { return Record(type, body, 0x0F); }

// A PowerPoint 4 text run: the signature, 15 bytes, the length and a zero.
std::string TextRun(const std::string& text, uint16_t zero = 0) {
  return std::string("\x0F\x00\x00\x01\x00\x4B\x00\x00\x00\x00", 10) + std::string(15, 'x') +
         Le16(static_cast<uint16_t>(text.size())) + Le16(zero) + text;
}

std::string Read(const std::string& file) {
  int16_t result = -1;
  const std::string text = ReadDocument(test::InputFixture("p.ppt", file), 47, &result);
  EXPECT_EQ(result, 0);
  return text;
}

TEST(PptReaderTest, LibreOfficePresentationGivesItsSlideText) {
  const std::string text = ReadDocument(test::OfficeFixture("slides.ppt"), 47);
  const std::vector<std::string> words = Words(text);
  EXPECT_TRUE(test::InOrder(Words(test::ExtractedText("slides.txt")), words)) << ShowBytes(text);
  // Text records inside a 5002 container (LibreOffice's tags) are not taken;
  // slide lines end in paragraph ends.
  EXPECT_EQ(text.find("___PPT10"), std::string::npos);
  // Text outside such a container is taken wherever it stands: the masters'
  // placeholders and the notes pages as well as the slides.
  EXPECT_NE(text.find("Click to edit the title text format\x0e"), std::string::npos);
  EXPECT_NE(text.find("Speaker only: mention the secretnote budget\x0e"), std::string::npos);
  EXPECT_NE(text.find("Ferry timetable briefing\x0e"), std::string::npos);
  EXPECT_NE(text.find("Crossings start at seven\x0dThe last boat"), std::string::npos);
}

// Saved three times (made from LibreOffice's file, the later saves appended
// as the format lays them down): slide 1 was written before the last save.
TEST(PptReaderTest, FastSavedPresentationGivesEachRecordsCurrentText) {
  const std::string text = ReadDocument(test::OfficeFixture("fast_saved.ppt"), 47);
  EXPECT_NE(text.find("Ferry timetable briefing\x0e"), std::string::npos) << ShowBytes(text);
  EXPECT_NE(text.find("Crossings start at seven\x0dThe last boat"), std::string::npos);
  EXPECT_NE(text.find("Quay six opened\x0e"), std::string::npos);
  EXPECT_NE(text.find("Pilings inspected on Tuesday\x0e"), std::string::npos);
  EXPECT_NE(text.find("mention the newestnote budget\x0e"), std::string::npos);
  EXPECT_NE(text.find("Click to edit the title text format\x0e"), std::string::npos);
  EXPECT_EQ(text.find("Pier four works"), std::string::npos);
  EXPECT_EQ(text.find("secretnote"), std::string::npos);
  // A theme's ZIP in the master does not end the scan: the master's own text
  // and every record after it are read.
  const std::string theme = ReadDocument(test::OfficeFixture("theme_zip.ppt"), 47);
  EXPECT_TRUE(test::InOrder(Words(test::ExtractedText("slides.txt")), Words(theme))) << ShowBytes(theme);
  EXPECT_NE(theme.find("Click to edit the title text format\x0e"), std::string::npos);
  EXPECT_NE(theme.find("Speaker only: mention the secretnote budget\x0e"), std::string::npos);
}

TEST(PptReaderTest, HandBuiltPresentations) {
  const std::string slides =
      Container(1000, Record(4000, test::Utf16(u"Caf\u00e9\vone\ntwo")) + Record(4008, "bytes\x1a") +
                          Container(5002, Record(4026, test::Utf16(u"hidden"))) + Record(1234, "skipped") +
                          Container(2000, Record(4026, test::Utf16(u"after"))));
  // "Current User" names an edit atom whose previous-edit offset points at no
  // edit and whose directory is no directory: every record is current.
  const std::string skipped = Record(4008, "before");
  std::string document = skipped + slides;
  const uint32_t edit = static_cast<uint32_t>(document.size());
  document += Record(4085, Le32(0) + Le32(0) + Le32(static_cast<uint32_t>(skipped.size())) + Le32(0));
  const std::string current_user = std::string(16, '\0') + Le32(edit);
  // Two saves: the second replaces persist id 2 ("old") with "new"; id 1
  // ("kept") stands as first written, and the chain's loop back is passed.
  std::string saved = Container(1006, Record(4008, "kept"));
  const uint32_t old_at = static_cast<uint32_t>(saved.size());
  saved += Container(1006, Record(4008, "old"));
  const uint32_t dir1 = static_cast<uint32_t>(saved.size());
  saved += Record(6002, Le32((2u << 20) | 1) + Le32(0) + Le32(old_at));
  const uint32_t edit1 = static_cast<uint32_t>(saved.size());
  saved += Record(4085, Le32(0) + Le32(0) + Le32(0) + Le32(dir1) + Le32(1) + Le32(2) + Le32(0));
  const uint32_t new_at = static_cast<uint32_t>(saved.size());
  saved += Container(1006, Record(4008, "new"));
  const uint32_t dir2 = static_cast<uint32_t>(saved.size());
  saved += Record(6002, Le32((1u << 20) | 2) + Le32(new_at));
  const uint32_t edit2 = static_cast<uint32_t>(saved.size());
  saved += Record(4085, Le32(0) + Le32(0) + Le32(edit1) + Le32(dir2) + Le32(1) + Le32(2) + Le32(0));
  std::string looped = saved;
  looped.replace(edit1 + 16, 4, Le32(edit2));
  const std::string saved_user = std::string(16, '\0') + Le32(edit2);
  struct Row {
    const char* label;
    std::vector<test::CfbStream> streams;
    std::string text;
  } rows[] = {
      {"text records, 5002 container skipped",
       {{"PowerPoint Document", slides}},
       "Caf\xe9 one\x0dtwo\x0e" "bytes \x0e" "after\x0e\x1a"},
      {"an edit without a chain", {{"PowerPoint Document", document}, {"Current User", current_user}},
       "before\x0e" "Caf\xe9 one\x0dtwo\x0e" "bytes \x0e" "after\x0e\x1a"},
      {"records a later save replaced are passed",
       {{"PowerPoint Document", saved}, {"Current User", saved_user}}, "kept\x0enew\x0e\x1a"},
      {"an edit chain that loops", {{"PowerPoint Document", looped}, {"Current User", saved_user}},
       "kept\x0enew\x0e\x1a"},
      {"a 1064 record holds a ZIP, not records",
       {{"PowerPoint Document",
         Container(1000, Record(4008, "a") + Container(1064, "PK\x03\x04\x14\x00\x06\x00zipped") +
                             Record(4008, "b"))}},
       "a\x0e" "b\x0e\x1a"},
      {"a record longer than its container: on after the container",
       {{"PowerPoint Document",
         Container(1000, Container(2000, Record(4008, "c") + Le16(0) + Le16(4008) + Le32(1000) + "zz") +
                             Record(4008, "d"))}},
       "c\x0e" "zz\x0e" "d\x0e\x1a"},
      {"Current User without an edit atom: from the start",
       {{"PowerPoint Document", skipped + slides}, {"Current User", std::string(16, '\0') + Le32(4)}},
       "before\x0e" "Caf\xe9 one\x0dtwo\x0e" "bytes \x0e" "after\x0e\x1a"},
      {"Text_Content comes first",
       {{"Text_Content", "Slide\r\rtwo\x05x\r"}, {"PowerPoint Document", slides}},
       "Slide\x0etwo x\x0e\x1a"},
      {"PP40 runs", {{"PP40", "junk" + TextRun("Hi\rthere\x19s\x1dq\x1a") + "\x0F" + TextRun("next")}},
       "\x0eHi\x0ethere's\"q \x0enext\x1a"},
      {"PP40 signature without the zero word is passed", {{"PP40", TextRun("lost", 1) + TextRun("kept")}},
       "\x0ekept\x1a"},
      {"record longer than the stream", {{"PowerPoint Document", Record(4008, "cut").substr(0, 9)}}, "c\x0e\x1a"},
      {"empty stream", {{"PowerPoint Document", ""}}, "\x1a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(ShowBytes(Read(test::MakeCompoundFile(row.streams))), ShowBytes(row.text));
  }
}

TEST(PptReaderTest, PowerPoint4FileIsSearchedForRuns) {
  const std::string file = std::string("\xED\xDE\xAD\x0B", 4) + std::string(40, '\0') + TextRun("plain file");
  EXPECT_EQ(ShowBytes(Read(file)), ShowBytes("\x0eplain file\x1a"));
}

TEST(PptReaderTest, RunsResumeFromACheckpoint) {
  std::string stream;
  for (int i = 0; i < 200; ++i) stream += TextRun("run " + std::to_string(i));
  Rdr().Format = 47;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("c.ppt", test::MakeCompoundFile({{"PP40", stream}}))), 0);
  for (int i = 0; i < 300; ++i) Line_Next_Char();
  const int32_t a = Rdr().AbsolutePosition, s = Rdr().SecondaryPosition, e = Rdr().ExtraPosition;
  std::string straight;
  for (int c : test::ReadCodes()) straight += static_cast<char>(c);
  Line_Seek(a, s, e);
  Line_Next_Char();
  std::string again;
  for (int c : test::ReadCodes()) again += static_cast<char>(c);
  Line_Close_Document();
  EXPECT_EQ(ShowBytes(again), ShowBytes(straight.substr(1)));
  EXPECT_NE(straight.find("run 199"), std::string::npos);
}

}  // namespace
}  // namespace kelm
