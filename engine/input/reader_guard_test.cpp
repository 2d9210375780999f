// A reader that never ends (looping over corrupt data, or making no progress
// at all) is given up with error 326, or reported to the update run when it
// asked for that; reading then ends like any document.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/error.h"
#include "engine/input/doc_dispatch.h"
#include "engine/input/input_settings.h"
#include "engine/input/input_test_support.h"
#include "engine/input/line_layer.h"
#include "engine/input/reader_state.h"

namespace kelm {
namespace {

using test::InputFixture;
constexpr TDocumentFormat kLoopFormat = 35;  // no reader of its own

// Nothing yet, forever, without moving.
void Stuck_Reader() { Rdr().CurrentChar = 0; }
// A word and a blank, forever, without moving.
void Word_Loop_Reader() { Rdr().CurrentChar = (Rdr().CurrentChar == 'a') ? ' ' : 'a'; }
// Line ends forever, without moving.
void Line_Loop_Reader() { Rdr().CurrentChar = 13; }
// Moves back and forth between two positions, delivering nothing.
void Cycling_Reader() {
  ReaderState& r = Rdr();
  r.AbsolutePosition = r.AbsolutePosition ? 0 : 1;
  r.CurrentChar = 0;
}
// Moves on every call and delivers blanks, never the end.
void Endless_Blanks_Reader() {
  ++Rdr().AbsolutePosition;
  Rdr().CurrentChar = ' ';
}

int g_reports = 0;
void Count_Report() { ++g_reports; }

struct Row {
  const char* label;
  TReaderProc reader;
  std::string file;  // its size is the document size
};

TEST(ReaderGuardTest, ReadersThatNeverEndAreGivenUpWith326) {
  const Row rows[] = {
      {"no progress", Stuck_Reader, "0123456789"},
      {"no progress, empty file", Stuck_Reader, ""},
      {"more words than bytes", Word_Loop_Reader, "0123456789"},
      {"words without progress, empty file", Word_Loop_Reader, ""},
      {"line ends without progress", Line_Loop_Reader, std::string(5000, 'x')},
      {"cycling positions", Cycling_Reader, "0123456789"},
      {"endless blanks", Endless_Blanks_Reader, std::string(100, 'x')},
  };
  for (const Row& row : rows) {
    for (const bool run_reports : {false, true}) {
      SCOPED_TRACE(std::string(row.label) + (run_reports ? ", reported to the run" : ""));
      Doc_Register_Reader(kLoopFormat, {row.reader});
      g_reports = 0;
      Input_Set_Corrupt_Report_Hook(run_reports ? Count_Report : nullptr);
      Err_Clear_Text();
      Rdr().Format = kLoopFormat;
      Rdr().Options = 0;
      ASSERT_EQ(Line_Open_Document(InputFixture("loop.dat", row.file)), 0);
      int tokens = 0;
      for (ShortString t; Line_Next_Token(t, 80) != kTokEnd; ++tokens) ASSERT_LT(tokens, 1000000);
      ShortString t;
      EXPECT_EQ(Line_Next_Token(t, 80), kTokEnd);  // and it stays ended
      EXPECT_EQ(Rdr().CurrentChar, 26);
      if (run_reports) {
        EXPECT_EQ(g_reports, 1);
        EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();
      } else {
        EXPECT_EQ(g_reports, 0);
        EXPECT_NE(Err_Text_String().find("Probable corrupt document - document aborted"), std::string::npos)
            << Err_Text_String();
      }
      Line_Close_Document();
      Input_Set_Corrupt_Report_Hook(nullptr);
      Doc_Register_Reader(kLoopFormat, {});
    }
  }
}

TEST(ReaderGuardTest, SoundDocumentsAreNeverGivenUp) {
  // Reading again and again from the start (as browsing does from its
  // checkpoints) and readers that deliver many codes per byte.
  std::string text;
  for (int i = 0; i < 400; ++i) text += "w" + std::to_string(i) + (i % 7 ? " " : "\n\n\t\t\t\t\t\t\t\t");
  const ShortString path = InputFixture("sound.txt", text);
  Err_Clear_Text();
  ASSERT_TRUE(test::OpenForTest(path, 2, 0));
  const TDocTag start = Line_Save_Checkpoint();
  const auto first = test::ReadTokens();
  for (int pass = 0; pass < 30; ++pass) {
    Line_Restore_Checkpoint(start);
    ASSERT_EQ(test::ReadTokens(), first) << "pass " << pass;
  }
  Line_Close_Document();
  EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();

  // A blank line followed by a long indentation: its blanks are replayed one
  // per call while the byte position stands still.
  const ShortString indented = InputFixture("indented.txt", "a\n\n" + std::string(900, ' ') + "b");
  ASSERT_TRUE(test::OpenForTest(indented, 2, 0));
  const auto toks = test::ReadTokens();
  Line_Close_Document();
  ASSERT_EQ(toks.size(), 6u);
  EXPECT_EQ(toks[3].text, std::string(74, ' '));  // other text, cut at the token limit
  EXPECT_TRUE(Err_Text_Empty()) << Err_Text_String();
}

}  // namespace
}  // namespace kelm
