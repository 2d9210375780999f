/*
 * Builds Outlook message files from lists of property tag and value, reads them as format 54 and
 * compares the open result and the text code by code. The table test takes both from one Read
 * call. The last test opens and closes the document itself, because it looks at the shared reader
 * state in between.
 */
#include "engine/input/readers/msg_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/cfb_fixture.h"
#include "engine/input/msg_test_support.h"
#include "engine/input/readers/office_test_support.h"

namespace kelm {
namespace {

using test::ReadDocument;
using test::ShowBytes;

std::string Read(const std::string& file, int16_t* result = nullptr) {
  return ReadDocument(test::InputFixture("m.msg", file), 54, result);
}

TEST(MsgReaderTest, MessageFiles) {
  using P = std::vector<std::pair<std::string, std::string>>;
  const P note{{"001A001E", "IPM.Note"}, {"0C1A001E", "Ann Sender"}, {"0E04001E", "Bob Reader"},
               {"0037001E", "Quarterly figures"}};
  // Works on a copy, so that each row starts from the same four properties.
  const auto with = [&](P extra) {
    P all = note;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  const std::string head = "From: Ann Sender\x0eTo: Bob Reader\x0eSubject: Quarterly figures\x0e\x0e";
  // In the expected text \x01 is the filler a CR becomes, \x0d a line end, \x0e a paragraph end
  // and \x1a the end of the document. After "Next" the first LF gives \x0d and the two behind it
  // \x0e each, since only a CR separates them from the LF before. Literals are split where the
  // next letter would be read as part of the hex escape.
  struct Row {
    const char* label;
    std::string file;
    int16_t result;
    std::string text;
  } rows[] = {
      {"plain body: a blank line is a line end and a paragraph end",
       test::MakeMsgFile(with({{"1000001E", "Line one\r\nline two\r\n\r\nNext\r\n\r\n\r\nend"}})), 0,
       head + "Line one\x01\x0dline two\x01\x0d\x01\x0eNext\x01\x0d\x01\x0e\x01\x0e" "end\x1a"},
      {"copies, when there are any", test::MakeMsgFile(with({{"0E03001E", "Cy Copy"}, {"0E02001E", ""}, {"1000001E", "b"}})),
       0,
       "From: Ann Sender\x0eTo: Bob Reader\x0e" "CC: Cy Copy\x0dSubject: Quarterly figures\x0e\x0e" "b\x1a"},
      {"HTML body when there is no plain one",
       test::MakeMsgFile(with({{"1013001E", "<html><body><p>Hello <b>there</b>&amp; more</p></body></html>"}})), 0,
       head + "\x0eHello there& more\x0d\x1a"},
      {"the class is compared in upper case, with its head only",
       test::MakeMsgFile({{"001A001E", "ipm.note.SMIME"}, {"0037001E", "s"}}), 0,
       "From: \x0eTo: \x0eSubject: s\x0e\x0e\x1a"},
      {"a meeting request is not a mail note", test::MakeMsgFile({{"001A001E", "IPM.Schedule.Meeting.Request"}}), 1, ""},
      {"no class stream", test::MakeMsgFile({{"0037001E", "s"}}), 1, ""},
      {"another prefix", test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "mine"}}, "__x_"), 0,
       "From: \x0eTo: \x0eSubject: mine\x0e\x0e\x1a"},
      {"not a compound file", "IPM.Note plain text", 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Neither 0 nor 1, so a result that was never set fails the row.
    int16_t result = -1;
    const std::string text = Read(row.file, &result);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.text));
  }
}

TEST(MsgReaderTest, LongPropertiesAreCutAndTheLineWidthIsWide) {
  const std::string file = test::MakeMsgFile(
      {{"001A001E", "IPM.Note"}, {"0037001E", std::string(400, 's')}, {"1000001E", std::string(9000, 'b')}});
  // The format must be in the reader state before the open, which is given only the file.
  Rdr().Format = 54;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("long.msg", file)), 0);
  EXPECT_EQ(Rdr().LineWidth, 92);
  std::string text;
  for (int c : test::ReadCodes()) text += static_cast<char>(c);
  Line_Close_Document();
  EXPECT_NE(text.find("Subject: " + std::string(255, 's') + "\x0e"), std::string::npos);
  // The body is far longer than a ShortString can hold and must still arrive whole, with the end
  // code right behind it.
  EXPECT_NE(text.find(std::string(9000, 'b') + "\x1a"), std::string::npos);
}

}  // namespace
}  // namespace kelm
