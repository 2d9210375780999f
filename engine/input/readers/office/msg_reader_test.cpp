/*
 * Builds message files from pairs of property tag and value, has the engine read them as format
 * 54, and compares the resulting text and result code. In the expected text 0x0E ends a header
 * line or paragraph, 0x01 0x0D is a line break inside the body and 0x1A closes the document.
 * Further tests cover code pages, long properties and a stored message with a long recipient list,
 * and the last one compares with a Python script that builds the same text on its own. The reader
 * state behind Rdr() is shared, so a test that changes global settings puts them back before it
 * ends.
 */
#include "engine/input/readers/office/msg_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "tests/support/cfb_writer.h"
#include "tests/support/msg_writer.h"
#include "tests/support/office_fixture.h"

namespace kelm {
namespace {

using test::ReadDocument;
using test::ShowBytes;

// Pass `result` to get the reader's result code as well; callers that only compare text leave it
// null.
std::string Read(const std::string& file, int16_t* result = nullptr) {
  return ReadDocument(test::InputFixture("m.msg", file), 54, result);
}

TEST(MsgReaderTest, MessageFiles) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // A tag is four hex digits of property identifier and four of type: 001E is an 8-bit string,
  // 001F a UTF-16 one. 001A holds the message class, 0C1A the sender, 0E04 the recipients and 0037
  // the subject.
  const P note{{"001A001E", "IPM.Note"}, {"0C1A001E", "Ann Sender"}, {"0E04001E", "Bob Reader"},
               {"0037001E", "Quarterly figures"}};
  // Works on a copy, so `note` stays the same for each row. Extra properties are appended, so a
  // row can add a tag but not replace one.
  const auto with = [&](P extra) {
    P all = note;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // The literal is split before "CC" because a \x escape takes in all hex digits that follow, and
  // C is one. The CC line is expected even when the message has no copies.
  const std::string head = "From: Ann Sender\x0eTo: Bob Reader\x0e" "CC: \x0eSubject: Quarterly figures\x0e\x0e";
  // Unicode string properties (001F): UTF-16LE, here without their own NUL
  // (the writer adds one byte; a NUL character ends the text either way).
  const auto wide = [](std::u16string_view text) {
    std::string out;
    // Low byte first: U+0141 becomes 41 01.
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xFF);
      out += static_cast<char>(c >> 8);
    }
    // This byte and the one the writer adds bring the stream back to an even length, as 16-bit
    // characters need.
    return out + std::string(1, '\0');
  };
  const P unicode{{"001A001F", wide(u"IPM.Note")}, {"0C1A001F", wide(u"Zo\u00eb \u00c5ngstr\u00f6m")},
                  {"0E04001F", wide(u"\u0141ukasz")}, {"0037001F", wide(u"\u017dena's \u0153uvre")}};
  const auto with_unicode = [&](P extra) {
    P all = unicode;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Windows-1252 has a place for most of these letters, such as 8E for U+017D and 9C for U+0153,
  // but none for U+0141, so a plain L is expected there. "\x8e" stands apart from "ena" because e
  // is a hex digit too.
  const std::string unicode_head = "From: Zo\xeb \xc5ngstr\xf6m\x0eTo: Lukasz\x0e" "CC: \x0eSubject: \x8e" "ena's \x9cuvre\x0e\x0e";
  // `result` is 0 for a message that was read and 1 for one that was refused, in which case the
  // text is empty.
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
       "From: Ann Sender\x0eTo: Bob Reader\x0e" "CC: Cy Copy\x0eSubject: Quarterly figures\x0e\x0e" "b\x1a"},
      {"HTML body when there is no plain one",
       test::MakeMsgFile(with({{"1013001E", "<html><body><p>Hello <b>there</b>&amp; more</p></body></html>"}})), 0,
       head + "\x0eHello there& more\x0d\x1a"},
      {"the class is compared in upper case, with its head only",
       test::MakeMsgFile({{"001A001E", "ipm.note.SMIME"}, {"0037001E", "s"}}), 0,
       "From: \x0eTo: \x0e" "CC: \x0eSubject: s\x0e\x0e\x1a"},
      {"a meeting request is not a mail note", test::MakeMsgFile({{"001A001E", "IPM.Schedule.Meeting.Request"}}), 1, ""},
      {"no class stream", test::MakeMsgFile({{"0037001E", "s"}}), 1, ""},
      {"another prefix", test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "mine"}}, "__x_"), 0,
       "From: \x0eTo: \x0e" "CC: \x0eSubject: mine\x0e\x0e\x1a"},
      {"not a compound file", "IPM.Note plain text", 1, ""},
      {"Unicode properties, converted into the code page (what it lacks spelt without accents)",
       test::MakeMsgFile(with_unicode({{"1000001F", wide(u"Caf\u00e9 \u2013 ferry\r\nend")}})), 0,
       unicode_head + "Caf\xe9 \x96 ferry\x01\x0d" "end\x1a"},
      {"an 8-bit property wins over its Unicode form",
       test::MakeMsgFile(with_unicode({{"1000001E", "eight"}, {"1000001F", wide(u"sixteen")}})), 0,
       unicode_head + "eight\x1a"},
      {"the HTML body as bytes (10130102)",
       test::MakeMsgFile(with_unicode({{"10130102", "<html><body><p>Hello there</p></body></html>"}})), 0,
       unicode_head + "\x0eHello there\x0d\x1a"},
      {"a Unicode class that is no mail note", test::MakeMsgFile({{"001A001F", wide(u"IPM.Contact")}}), 1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Starts at a value no row expects, so a read that leaves the result unset fails the check.
    int16_t result = -1;
    const std::string text = Read(row.file, &result);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(ShowBytes(text), ShowBytes(row.text));
  }
}

// 8-bit strings are in the code page the message names (PR_MESSAGE_CODEPAGE,
// else PR_INTERNET_CPID), converted into the engine's; a message that names
// none is read as it stands, as before.
TEST(MsgReaderTest, EightBitStringsAreReadInTheMessageCodePage) {
  // The upper half is the property identifier, the lower half the type, 0003 being a 32-bit
  // integer.
  constexpr uint32_t kMessageCp = 0x3FFD0003, kInternetCp = 0x3FDE0003;
  const std::string russian = "\xCF\xF0\xE8\xE2\xE5\xF2";  // Windows-1251
  // The strings are given as bytes in the message's code page and expected as bytes in the
  // engine's. In the second row 9C and B9 are accented s and a in 1250, which 1252 lacks, hence
  // "slaski"; in 1251 they are other characters, so the row fails if the internet page is used
  // instead.
  struct Row {
    const char* label;
    int engine_cp;
    std::string properties;
    std::string subject, body, want_subject, want_body;
  } rows[] = {
      {"Cyrillic into a Cyrillic engine", 1251, test::MsgLongProperty(kMessageCp, 1251), russian, russian, russian,
       russian},
      {"the message's code page wins over the internet one", kCp1252,
       test::MsgLongProperty(kInternetCp, 1251) + test::MsgLongProperty(kMessageCp, 1250), "\x9Cl\xB9ski",
       "\x9Cl\xB9ski", "slaski", "slaski"},
      {"the internet code page alone", kCp1250, test::MsgLongProperty(kInternetCp, 1252), "caf\xE9 \x80",
       "na\xEFve", "caf\xE9 \x80", "naive"},
      {"UTF-8 strings", kCp1252, test::MsgLongProperty(kInternetCp, 65001), "Caf\xC3\xA9", "\xC5\x81ukasz",
       "Caf\xE9", "Lukasz"},
      {"no code page: as it stands", 1251, "", russian, "na\xEFve", russian, "na\xEFve"},
  };
  StateSet set;
  SetCurrentStateSet(&set);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each row may have another engine code page, so both calls are repeated, in this order,
    // before its file is read.
    Sys_Set_Code_Pages(row.engine_cp, kCp437);
    Chr_Init_Code_Pages();
    const std::string file = test::MakeMsgFile(
        {{"001A001E", "IPM.Note"}, {"0037001E", row.subject}, {"1000001E", row.body}}, "__substg1.0_", {},
        row.properties);
    EXPECT_EQ(ShowBytes(Read(file)),
              ShowBytes("From: \x0eTo: \x0e" "CC: \x0eSubject: " + row.want_subject + "\x0e\x0e" + row.want_body + "\x1a"));
  }
  // `set` is a local, so it is detached before it goes out of scope.
  SetCurrentStateSet(nullptr);
  Sys_Set_Code_Pages(0, 0);
}

TEST(MsgReaderTest, LongPropertiesAreWholeAndTheLineWidthIsWide) {
  // The subject is longer than the 255 characters that Msg_Read_String_Stream can return, so a
  // reader that used it for header lines would fail here.
  const std::string file = test::MakeMsgFile(
      {{"001A001E", "IPM.Note"}, {"0037001E", std::string(400, 's')}, {"1000001E", std::string(9000, 'b')}});
  // Opened by hand instead of through ReadDocument, because the line width has to be looked at
  // while the document is open. The format is set before the open call.
  Rdr().Format = 54;
  ASSERT_EQ(Line_Open_Document(test::InputFixture("long.msg", file)), 0);
  EXPECT_EQ(Rdr().LineWidth, 92);
  std::string text;
  for (int c : test::ReadCodes()) text += static_cast<char>(c);
  Line_Close_Document();
  EXPECT_NE(text.find("Subject: " + std::string(400, 's') + "\x0e"), std::string::npos);
  EXPECT_NE(text.find(std::string(9000, 'b') + "\x1a"), std::string::npos);
}

// Sent to a list of 600 (written through libgsf; msgconvert gives the whole
// list back): every name is on the To line.
TEST(MsgReaderTest, TheWholeListOfALongToLine) {
  const std::string text = ReadDocument(ShortString(*plat::NativeToWin(test::SourcePath("tests/fixtures/msg/long_to.msg"))), 54);
  const size_t to = text.find("To: Crew Member0001; ");
  ASSERT_NE(to, std::string::npos) << ShowBytes(text.substr(0, 300));
  // The To line runs up to the next code 0x0E, so `end` is one past its last character.
  const size_t end = text.find('\x0e', to);
  EXPECT_EQ(text.substr(end - 16, 16), "Lastmate Quillon");
  size_t names = 0;
  // Each search starts one character past the previous hit. It stops at a hit beyond the To line
  // and also when nothing is found, since npos is larger than `end`. The 599 numbered names and
  // the last one make up the 600.
  for (size_t at = to; (at = text.find("Crew Member", at)) < end; ++at) ++names;
  EXPECT_EQ(names, 599u);
}

// python3-olefile reads the same message: the header lines and body it
// gives, laid out as the reader lays them out, are the reader's text.
TEST(MsgReaderTest, OlefileReadsTheSameMessage) {
  constexpr const char* kPython = "/usr/bin/python3";
  // The comparison needs both the interpreter and the module; without either the test is skipped,
  // not failed.
  if (access(kPython, X_OK) != 0 || std::system("/usr/bin/python3 -c 'import olefile' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-olefile is not installed";
  std::string body;
  for (int i = 0; i < 400; ++i) body += "line " + std::to_string(i) + " of a long body\r\n" + (i % 7 ? "" : "\r\n");
  // There is a blind copy but no 0E03 property, so an empty CC line and a BCC line are both
  // expected. The attachment must leave the text unchanged.
  const std::string file = test::MakeMsgFile(
      {{"001A001E", "IPM.Note"}, {"0C1A001E", "Ann Sender"}, {"0E04001E", "Bob; Cy"}, {"0E02001E", "Dee"},
       {"0037001E", "Long body"}, {"1000001E", body}},
      "__substg1.0_", {{"A.TXT", "", std::string(5000, 'a')}});
  const std::string dir = test::MakeTempDir("olefile");
  test::WriteFile(dir + "/olefile.msg", file);
  // In the script a CR becomes 0x01 and an LF becomes 0x0D, or 0x0E when only CRs stand between it
  // and the previous LF. A CR does not reset `after_lf`, so CR LF CR LF gives 01 0D 01 0E.
  test::WriteFile(dir + "/read.py",
                  "import sys, olefile\n"
                  "o = olefile.OleFileIO(sys.argv[1])\n"
                  "def p(tag):\n"
                  "    n = '__substg1.0_' + tag\n"
                  "    return o.openstream(n).read().split(b'\\0')[0] if o.exists(n) else b''\n"
                  "out = b'From: ' + p('0C1A001E') + b'\\x0e' + b'To: ' + p('0E04001E') + b'\\x0e'\n"
                  "out += b'CC: ' + p('0E03001E') + b'\\x0e' + b'Subject: ' + p('0037001E') + b'\\x0e'\n"
                  "if p('0E02001E'): out += b'BCC: ' + p('0E02001E') + b'\\x0e'\n"
                  "out += b'\\x0e'\n"
                  "body = o.openstream('__substg1.0_1000001E').read().replace(b'\\0', b'')\n"
                  "after_lf = False\n"
                  "for b in body:\n"
                  "    if b == 13: out += b'\\x01'\n"
                  "    elif b == 10: out += b'\\x0e' if after_lf else b'\\r'; after_lf = True\n"
                  "    else: out += bytes([b]); after_lf = False\n"
                  "assert len(o.openstream('__attach_version1.0_#00000000/__substg1.0_37010102').read()) == 5000\n"
                  "open(sys.argv[2], 'wb').write(out + b'\\x1a')\n");
  // A failed assertion or exception in the script gives a non-zero exit status, which stops the
  // test before a missing output is compared.
  ASSERT_EQ(std::system((std::string(kPython) + " " + dir + "/read.py " + dir + "/olefile.msg " + dir +
                         "/want >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string text = ReadDocument(ShortString(*plat::NativeToWin(dir + "/olefile.msg")), 54);
  EXPECT_EQ(ShowBytes(text), ShowBytes(test::ReadFile(dir + "/want")));
}

}  // namespace
}  // namespace kelm
