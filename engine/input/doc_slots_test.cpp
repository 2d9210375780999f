/*
 * Checks the slot table and the swapping of reader state against real documents. The fixture
 * starts the slots for each test and closes whatever a test leaves open. One test covers the order
 * in which slot numbers are given out, their reuse and the full table. The other reads three
 * documents alone first, then in turns through their slots, and expects the same tokens and
 * display lines both times.
 */
#include "engine/input/doc_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/input/byte_source.h"
#include "engine/input/reader_registry.h"
#include "engine/input/line_layer.h"
#include "engine/input/memory_image.h"
#include "engine/input/reader_state.h"
#include "tests/support/input_fixture.h"

namespace kelm {
namespace {

using test::InputFixture;
using test::Tok;

class DocSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { Doc_Slots_Init(); }
  // Each slot is switched to before its document is closed, because Line_Close_Document works on
  // the current reader state. Slot 1 is left out, being the base slot, and Doc_Slots_Done has to
  // come last.
  void TearDown() override {
    for (int16_t s = 2; s <= kDocSlots; ++s) {
      if (!Doc_Slot_Valid(s)) continue;
      Doc_Slot_Switch(s);
      if (Rdr().document_open) Line_Close_Document();
      Doc_Slot_Close(s);
    }
    Doc_Slots_Done();
  }
};

TEST_F(DocSlotsTest, HandlesComeFromTheTopAndTheTwentyFourthOpenFails) {
  EXPECT_EQ(Doc_Slot_Open(101), 24);
  EXPECT_EQ(Doc_Slot_Open(102), 23);
  EXPECT_EQ(Doc_Slot_Document(24), 101);
  EXPECT_EQ(Doc_Slot_Document(23), 102);
  Doc_Slot_Close(24);
  EXPECT_FALSE(Doc_Slot_Valid(24));
  EXPECT_EQ(Doc_Slot_Document(24), -1);
  EXPECT_EQ(Doc_Slot_Open(103), 24);  // the freed handle comes back first

  // Slots 24 and 23 are in use, so these 21 opens fill slots 22 down to 2. With slot 1 reserved,
  // 23 documents fit and the next open has to fail.
  for (int32_t d = 104; d <= 124; ++d) ASSERT_GT(Doc_Slot_Open(d), 1) << d;
  for (int16_t s = 2; s <= kDocSlots; ++s) ASSERT_TRUE(Doc_Slot_Valid(s)) << s;
  Err_Clear_Text();
  EXPECT_EQ(Doc_Slot_Open(999), 0);
  EXPECT_NE(Err_Text_String().find("Maximum documents already browsed"), std::string::npos) << Err_Text_String();
  // No slot was taken or changed.
  EXPECT_EQ(Doc_Slot_Document(24), 103);
  EXPECT_EQ(Doc_Slot_Document(23), 102);
  // Document 104 went into slot 22 and 124 into slot 2; slot 7, for instance, holds 104 + 15 =
  // 119.
  for (int16_t s = 2; s <= 22; ++s) EXPECT_EQ(Doc_Slot_Document(s), 104 + (22 - s)) << s;

  for (int32_t s : {0, 25, -1, 1000}) EXPECT_FALSE(Doc_Slot_Valid(s)) << s;
  Doc_Slot_Close(7);
  EXPECT_FALSE(Doc_Slot_Valid(7));
  EXPECT_EQ(Doc_Slot_Open(125), 7);
}

// A converter that writes the document's bytes, upper-cased, into the memory
// image (the way whole-document converters fill it).
bool Upper_Image_Converter() {
  // Reads from the start of the source to its end flag, which is tested after each read, so the
  // byte left behind at the end is not pushed.
  ReaderState& r = Rdr();
  Rdr_Position(0);
  for (Rdr_Next_Byte(); !r.end_flag; Rdr_Next_Byte()) {
    const uint8_t c = r.CurrentChar;
    MemImage_Push_Byte(r.image, (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c);
  }
  return true;
}
constexpr TDocumentFormat kImageFormat = 61;

struct Reading {
  const char* name;
  ShortString path;
  int format;
  int16_t slot = 0;
  std::vector<Tok> tokens = {};
  std::vector<std::string> lines = {};
  LinePending pending = {};
  bool done = false;
};

TEST_F(DocSlotsTest, DocumentsReadAlternatelyGiveWhatEachGivesAlone) {
  Doc_Register_Reader(kImageFormat, {nullptr, Upper_Image_Converter, 1});
  std::string text_a, text_b;
  for (int i = 0; i < 300; ++i) text_a += "alpha" + std::to_string(i) + (i % 9 == 8 ? "\n\n" : " beta\t");
  for (int i = 0; i < 200; ++i) text_b += "gamma" + std::to_string(i) + (i % 5 == 4 ? "\n" : " delta ");
  Reading docs[] = {
      {"file", InputFixture("a.txt", text_a), 2},
      {"image", InputFixture("b.txt", text_b), kImageFormat},
      {"html", InputFixture("c.htm", "<p>one &amp; two<br>three <b>four</b>" + text_b), 49},
  };
  // Alone, outside any slot.
  for (Reading& d : docs) {
    ASSERT_TRUE(test::OpenForTest(d.path, d.format, 0)) << d.name;
    d.tokens = test::ReadTokens();
    Line_Close_Document();
    ASSERT_TRUE(test::OpenForTest(d.path, d.format, 0)) << d.name;
    d.lines = test::ReadLines(d.pending);
    Line_Close_Document();
    ASSERT_GT(d.tokens.size(), 100u) << d.name;
    ASSERT_GT(d.lines.size(), 10u) << d.name;
  }
  // Tokens, one at a time from each in turn.
  for (Reading& d : docs) {
    // The new slot becomes current with the initial state, so the open below lands in it. All
    // three pass document number 1: the slots are told apart by handle, not by document.
    d.slot = Doc_Slot_Open(1);
    ASSERT_GT(d.slot, 1);
    ASSERT_TRUE(test::OpenForTest(d.path, d.format, 0)) << d.name;
  }
  std::vector<Tok> got[3];
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < 3; ++i) {
      // The end token is stored like the others and then marks this document as finished, while
      // longer ones go on.
      if (!got[i].empty() && got[i].back().kind == kTokEnd) continue;
      Doc_Slot_Switch(docs[i].slot);
      ShortString t;
      const TTokenKind k = Line_Next_Token(t, 80);
      // The paragraph and word numbers are compared too, so a counter leaking from one document
      // into another shows even where the text agrees.
      got[i].push_back({k, t.str(), Rdr().ParagraphNumber, Rdr().WordNumber});
      more = true;
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], docs[i].tokens) << docs[i].name;

  // Display lines the same way, each document from its start again.
  std::vector<std::string> lines[3];
  for (int i = 0; i < 3; ++i) {
    // The switch comes before the close, or another document would be closed instead.
    Doc_Slot_Switch(docs[i].slot);
    Line_Close_Document();
    ASSERT_TRUE(test::OpenForTest(docs[i].path, docs[i].format, 0));
    // The pending part of a line is held by the caller, outside the slots, so it is reset by hand.
    docs[i].pending = LinePending{};
  }
  for (bool more = true; more;) {
    more = false;
    for (int i = 0; i < 3; ++i) {
      if (docs[i].done) continue;
      Doc_Slot_Switch(docs[i].slot);
      ShortString line;
      if (Line_Read_Display_Line(line, docs[i].pending)) {
        lines[i].push_back(line.str());
        more = true;
      } else {
        docs[i].done = true;
      }
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines[i], docs[i].lines) << docs[i].name;
  // Puts an empty registration in place of the test converter, so it does not outlive this test.
  Doc_Register_Reader(kImageFormat, {});
}

}  // namespace
}  // namespace kelm
