/*
 * Feeds small annotation files through the document reader as format 44 and compares the codes
 * that come out with the expected text. A table of file bodies covers entry kinds, line ends and
 * odd counts; the other tests cover files the open step refuses and a reading resumed at a
 * checkpoint. Control codes are shown as numbers in braces, so {14} ends a paragraph and {26} the
 * document.
 */
#include "engine/input/readers/data/annotation_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::ShowBytes;

constexpr char kHeader[] = "KELM Document Annotation File\r\n";

std::string Read(const std::string& file, int16_t* result = nullptr) {
  return ShowBytes(test::ReadDocument(test::InputFixture("r.ANN", file), 44, result));
}

// A note gives one 14 for its entry line and one for each text line, so NOTE 3 with its three
// lines gives four. Blank lines between entries give nothing, as the search for a kind word passes
// bytes below 'A'. The count of eleven nines is cut to ten digits, then to 65535, and the end of
// the data comes first.
TEST(AnnotationReaderTest, OnlyTheLinesOfNotesAreText) {
  struct Row {
    const char* label;
    std::string body;  // after the header line
    std::string text;
  } rows[] = {
      {"the annotation store's written form",
       "12 3 NOTE 3\r\nfirst line\r\n  second, indented\r\n\r\n\r\n"
       "1 1 GRAPHIC PIC.TIF\r\nIcon camera\r\n\r\n"
       "5 2 HYPER C:\\DOCS\\OTHER.TXT\r\n\r\n"
       "6 0 QUERY cat AND dog\r\n\r\n"
       "7 9 DDA the source\r\n    DATA\\SRC.DB\r\n    p=1\r\n\r\n"
       "8 1 NOTE 1\r\nlast note\r\n\r\n",
       "{14}first line{14}  second, indented{14}{14}{14}last note{14}{26}"},
      {"an entry's text that spells a note is no note",
       "6 0 QUERY boats NOTE 2\r\nnot text\r\n1 1 HYPER X NOT 3\r\nnor this\r\n",
       "{26}"},
      {"data lines that spell a note are passed with their entry",
       "7 9 DDA source\r\nNOTE 1\r\nNOTE 1\r\nx\r\n1 1 NOTE 1\r\nyes\r\n", "{14}yes{14}{26}"},
      {"line feeds alone end lines", "1 1 NOTE 2\none\ntwo\n2 2 QUERY q\n", "{14}one{14}two{14}{26}"},
      {"kind words in any case", "1 1 note 1\r\nlower\r\n", "{14}lower{14}{26}"},
      {"a count that is no number gives no lines", "1 1 NOTE many\r\n2\r\n3\r\nsome words\r\n", "{26}"},
      {"a count past the file's end", "1 1 NOTE 99999999999\r\nonly\r\n", "{14}only{14}{26}"},
      {"control bytes of a note are nothing", "1 1 NOTE 1\r\na\x1a\x0c" "b\tc\r\n", "{14}ab{9}c{14}{26}"},
      {"cut inside an entry line", "1 1 NO", "{26}"},
      {"no entries", "", "{26}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    int16_t result = -1;
    EXPECT_EQ(Read(kHeader + row.body, &result), row.text);
    EXPECT_EQ(result, 0);
  }
}

TEST(AnnotationReaderTest, OtherFilesAreNotAnnotations) {
  // The first file stops one byte short of the eight that the open step compares.
  for (const std::string& file : {std::string("KELM Do"), std::string("1 1 NOTE 1\r\nx\r\n"), std::string()}) {
    int16_t result = -1;
    Read(file, &result);
    EXPECT_EQ(result, 2) << file;
  }
}

// SecondaryPosition carries the note lines still to come and the flags, so a resumed reading needs
// it back to tell note text from entry lines.
TEST(AnnotationReaderTest, ResumesFromACheckpoint) {
  std::string file = kHeader;
  for (int i = 0; i < 200; ++i) file += std::to_string(i) + " 0 NOTE 2\r\nnote " + std::to_string(i) + "\r\nline two\r\n\r\n";
  Rdr().Format = 44;
  Rdr().Options = 0;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("c.ANN", file)), 0);
  const test::CheckpointReads reads = test::ReadAroundCheckpoint(1000);
  Line_Close_Document();
  const std::string& straight = reads.straight;
  EXPECT_EQ(ShowBytes(reads.again), ShowBytes(straight.substr(1)));
  EXPECT_NE(straight.find("note 199\x0eline two\x0e\x1a"), std::string::npos);
}

}  // namespace
}  // namespace kelm
