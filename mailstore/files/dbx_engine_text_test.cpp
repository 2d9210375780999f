// A message of an Outlook Express folder file reads exactly as the engine's
// mail-to-text reads the same message (as it reads .eml files): the header
// lines in their order and labels, the date in the engine's form, the decoded
// body, no list of parts. This binary links the engine's core beside the
// mail store's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/code_pages/charset.h"
#include "engine/core/code_pages/language.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/instance_state.h"
#include "engine/input/mail/mail_message.h"
#include "engine/input/mail/mail_text.h"
#include "engine/input/memory_image.h"
#include "mailstore/files/dbx_file.h"
#include "mailstore/files/mbox_text.h"
#include "mailstore/test_support/dbx_builder.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

std::string Crlf(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What the engine makes of the message, as a message file gives it.
std::string Engine_Text(const std::string& raw) {
  const auto m = Mail_Parse_Message(raw);
  if (!m) return "<no message>";
  TMemoryImageOfDocument image;
  MailTextOptions options;
  options.list_attachments = false;
  Mail_Format_Message(*m, image, options);
  std::string text(reinterpret_cast<const char*>(image.bytes), static_cast<size_t>(image.length));
  MemImage_Clear(image);
  return text;
}

std::string Dbx_Text(const std::string& raw) {
  test::DbxBuilder b(kDbxKindMessages);
  test::DbxMessage m;
  m.id = "<one@example.com>";
  m.subject = "x";
  m.received = test::FileTimeOf(2023, 3, 6, 8, 12, 0);
  m.raw = raw;
  b.AddMessage(m);
  b.BuildTree();
  const std::string dir = kelm::test::MakeTempDir("dbxtext");
  kelm::test::WriteFile(dir + "/Inbox.dbx", b.bytes);
  std::string text;
  {
    TDBXfile f(dir + "/Inbox.dbx");
    f.First();
    f.ReadBody(text);
  }
  std::filesystem::remove_all(dir);
  return text;
}

TEST(DbxEngineText, AMessageReadsAsTheEnginesMailToText) {
  const struct {
    const char* name;
    std::string raw;
  } cases[] = {
      {"plain, every header",
       Crlf("From: Ann Lee <ann@example.com>\nTo: Bob Stone <bob@example.com>, \"Cy, Dee\" <cy@example.com>\n"
            "Cc: Eve <eve@example.com>\nBcc: fay@example.com\nNewsgroups: comp.mail.misc\n"
            "Subject: Harbour survey\nDate: Mon, 06 Mar 2023 08:12:00 +0000\n\n"
            "The quokka count\nis late.\n\nSecond paragraph.\n")},
      {"bare From address, midnight",
       Crlf("From: ann@example.com\nTo: bob@example.com\nSubject: Plain\nDate: Mon, 06 Mar 2023 00:00:00 +0000\n\n"
            "body\n")},
      {"no date, no subject", Crlf("From: Ann <ann@example.com>\nTo: Bob <bob@example.com>\n\nonly a body\n")},
      {"encoded words and a Latin-1 body",
       Crlf("From: =?iso-8859-1?q?Andr=E9?= <andre@example.com>\nTo: Bob <bob@example.com>\n"
            "Subject: =?utf-8?b?R3LDtsOfZQ==?= report\nDate: Tue, 07 Mar 2023 10:00:00 +0100\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
            "na=EFve caf=E9 tur=\nns\n")},
      {"an attachment, not listed",
       Crlf("From: Ann <ann@example.com>\nTo: Bob <bob@example.com>\nSubject: Files\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nsee the file\n"
            "--XX\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: attachment; filename=notes.txt\n\n"
            "wombat\n--XX--\n")},
  };
  for (const auto& c : cases) {
    const std::string engine = Engine_Text(c.raw);
    EXPECT_EQ(Dbx_Text(c.raw), engine) << c.name;
    EXPECT_EQ(engine.find("Attachment ["), std::string::npos) << c.name;
  }
  // The Part's own example of the date line.
  EXPECT_NE(Dbx_Text(cases[0].raw).find("\x0E" "Date: 3/6/2023 8:12:00 AM\x0E"), std::string::npos);
}

// An HTML-only message reads its words in the order the engine reads them,
// each header a paragraph of its own.
TEST(DbxEngineText, AnHtmlOnlyMessageKeepsTheHeaderLines) {
  const std::string raw = Crlf(
      "From: Ann <ann@example.com>\nTo: Bob <bob@example.com>\nSubject: Page\nMIME-Version: 1.0\n"
      "Content-Type: text/html; charset=utf-8\n\n<html><body><p>First &amp; <b>bold</b></p><p>Second</p></body></html>\n");
  const std::string text = Dbx_Text(raw);
  EXPECT_EQ(text.rfind("From: Ann <ann@example.com>\x0ETo: Bob <bob@example.com>\x0E" "CC:\x0ESubject: Page", 0), 0u) << text;
  const size_t first = text.find("Subject: Page\x0E\x0E" "First & bold");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("\x0E" "Second", first), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1A'), std::string::npos);
}

// Mail in nine languages (tests/fixtures/mail_languages: one message in
// UTF-8, one in the language's legacy charset, from Python's email package),
// read with the system's code page the language's: every word of the messages
// is whole in the text of both, on the engine's road, the mail store's
// (mbox) and Outlook Express's; under Windows-1252 the Polish, Czech and
// Turkish words are, transliterated alike.
TEST(DbxEngineText, EveryRoadGivesAWordTheSameBytes) {
  const struct {
    const char* lang;
    int code_page;
    int16_t language;
  } cases[] = {{"ru", 1251, kLangEuropean}, {"el", 1253, kLangEuropean}, {"pl", 1250, kLangEuropean},
               {"cs", 1250, kLangEuropean}, {"tr", 1254, kLangEuropean}, {"he", 1255, kLangEuropean},
               {"ja", 932, kLangJapanese},  {"zh", 936, kLangChinese},   {"ko", 949, kLangKorean},
               {"pl", 1252, kLangEuropean}, {"cs", 1252, kLangEuropean}, {"tr", 1252, kLangEuropean}};
  const std::string folder = kelm::test::SourcePath("tests/fixtures/mail_languages/");
  std::map<std::string, std::vector<std::string>> words;
  {
    std::istringstream lines(kelm::test::ReadFile(folder + "words.txt"));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string lang, locale, word;
      fields >> lang >> locale;
      while (fields >> word) words[lang].push_back(word);
    }
  }
  StateSet set;
  SetCurrentStateSet(&set);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " in " + std::to_string(c.code_page));
    Sys_Set_Code_Pages(c.code_page, 437);
    Chr_Init_Code_Pages();
    Lang_Set_Config_Language(c.language);
    ASSERT_FALSE(words[c.lang].empty());
    for (const char* kind : {"utf8", "legacy"}) {
      SCOPED_TRACE(kind);
      const std::string raw = kelm::test::ReadFile(folder + c.lang + "-" + kind + ".eml");
      const std::string texts[] = {Engine_Text(raw), MboxRenderMessage(raw, false).text, Dbx_Text(raw)};
      for (const std::string& utf8 : words[c.lang]) {
        std::string word;
        Charset_Convert("UTF-8", utf8, &word, c.code_page);
        EXPECT_EQ(word.find('?'), std::string::npos) << utf8;
        for (const std::string& text : texts) EXPECT_NE(text.find(word), std::string::npos) << utf8 << " in " << text;
      }
    }
  }
  SetCurrentStateSet(nullptr);
  Sys_Set_Code_Pages(0, 0);
}

}  // namespace
}  // namespace kelm::mail
