/*
 * Checks how mail messages become text and how their parts become documents of their own. The
 * MailText cases parse a string and format it straight into a memory image, with no file or
 * reader. The EmlDocumentTest cases write message files and go through the engine: a part path is
 * built by Eml_Part_Document_Name, taken apart again by Eml_Extract_Part, and the temporary copy
 * is compared with what the message held. Those cases share the process-wide reader state and the
 * kept parse of a message, so a document has to be closed before the next one opens, and the order
 * of part reads decides when a message is parsed again.
 */
#include "engine/input/mail/eml_documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/config/locale_date.h"
#include "engine/core/dos_date.h"
#include "engine/core/files/dos_files.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/mail/mail_message.h"
#include "engine/input/mail/mail_text.h"
#include "engine/input/memory_image.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "engine/input/zip/zip_kept_copy.h"
#include "tests/support/base64_text.h"
#include "tests/support/input_fixture.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

using test::InputFixture;
using test::ShowBytes;

// The engine's file names go through its own path resolver, while std::filesystem and the test
// file helpers want the host's path, so names from the engine pass through here first.
std::string Native(std::string_view win) {
  std::string native;
  plat::ResolvePath(win, plat::ResolveMode::kCreate, &native);
  return native;
}

// Puts CR before each LF without looking for one already there: "a\n" becomes "a\r\n", but "a\r\n"
// would become "a\r\r\n". Give it text with bare line feeds only.
std::string Crlf(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Formats without Eml_Convert, so the blank-line rewriting done there does not show in these
// results. The text is copied out before MemImage_Clear because the bytes belong to the image. A
// failed parse gives a marker that no expected text equals.
std::string Rendered(const std::string& message, MailTextOptions options = {}) {
  Date_Set_Order(kDateOrderMdy);  // the cases write dates month first, whatever ran before
  const auto m = Mail_Parse_Message(message);
  if (!m) return "<no message>";
  TMemoryImageOfDocument image;
  Mail_Format_Message(*m, image, options);
  std::string text(reinterpret_cast<const char*>(image.bytes), static_cast<size_t>(image.length));
  MemImage_Clear(image);
  return ShowBytes(text);
}

// The name is printed when a case fails; the expected text writes control codes as their decimal
// number in braces.
struct RenderCase {
  const char* name;
  std::string message;
  std::string text;  // ShowBytes form
};

TEST(MailText, MessagesBecomeTheirHeaderLinesAndBody) {
  const std::vector<RenderCase> cases = {
      {"bare From address is a From line as bare To entries are",
       "From: ann@example.com\nTo: Bob Stone <bob@example.com>\nSubject: Hi\n\nBody\n",
       "From:  <ann@example.com>{14}To: Bob Stone <bob@example.com>{14}CC:{14}Subject: Hi{14}{14}Body"},
      {"named From, two To entries, two Bcc, no Cc",
       "From: \"Ann Lee\" <ann@example.com>\nTo: bob@example.com, Cy <cy@example.com>\n"
       "Bcc: d@example.com, Ed <e@example.com>\nSubject: x\n\nline 1\nline 2\n",
       "From: Ann Lee <ann@example.com>{14}To:  <bob@example.com>; Cy <cy@example.com>"
       "{14}CC:{14}Subject: x{14}BCC:  <d@example.com>; Ed <e@example.com>{14}{14}line 1{13}{10}line 2"},
      {"date and newsgroups",
       "From: a@b.c\nDate: Tue, 7 Mar 2006 14:05:09 +0000\nNewsgroups: comp.mail.misc\n\nx\n",
       "From:  <a@b.c>{14}To:{14}CC:{14}Subject: {14}Date: 3/7/2006 2:05:09 PM{14}Newsgroups: comp.mail.misc{14}{14}x"},
      {"midnight has no time, noon is PM",
       "Date: Wed, 8 Mar 2006 00:00:00 +0000\n\nx\n", "From: {14}To:{14}CC:{14}Subject: {14}Date: 3/8/2006{14}{14}x"},
      {"no body gives the header lines only", "Subject: empty\n\n", "From: {14}To:{14}CC:{14}Subject: empty"},
      {"quoted-printable body in Latin-1",
       "Subject: =?iso-8859-1?q?caf=E9?=\nContent-Type: text/plain; charset=iso-8859-1\n"
       "Content-Transfer-Encoding: quoted-printable\n\nna=EFve soft=\nbreak\n",
       "From: {14}To:{14}CC:{14}Subject: caf\xE9{14}{14}na\xEFve softbreak"},
      {"base64 UTF-8 body",
       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\nw6lsw6h2ZSBibHVl\n",
       "From: {14}To:{14}CC:{14}Subject: {14}{14}\xE9l\xE8ve blue"},
      {"unknown charset reads UTF-8 as UTF-8",
       "Content-Type: text/plain; charset=x-no-such-set\n\n\xC3\xA9t\xC3\xA9\n", "From: {14}To:{14}CC:{14}Subject: {14}{14}\xE9t\xE9"},
      {"controls in the body are blanks", "Subject: a\x1A" "b\n\nx\x1Ay\x06z\n", "From: {14}To:{14}CC:{14}Subject: a b{14}{14}x y z"},
      {"HTML-only body through the HTML reader, its own paragraph code before it",
       "Content-Type: text/html\n\n<html><body><p>Hello <b>world</b></p></body></html>\n",
       "From: {14}To:{14}CC:{14}Subject: {14}Hello world{13} {26}"},
      {"plain part of an alternative wins over its HTML",
       "Content-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nplain words\n"
       "--b\nContent-Type: text/html\n\n<p>html words</p>\n--b--\n",
       "From: {14}To:{14}CC:{14}Subject: {14}{14}plain words"},
      {"attachments are documents of their own, not lines of the message",
       "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n"
       "--b\nContent-Type: application/msword; name=report.doc\nContent-Disposition: attachment; filename=report.doc\n"
       "Content-Transfer-Encoding: base64\n\nAAEC\n--b\nContent-Type: text/plain\nContent-Disposition: attachment; "
       "filename=notes.txt\n\nnote words\n--b--\n",
       "From: {14}To:{14}CC:{14}Subject: s{14}{14}body"},
  };
  for (const auto& c : cases) EXPECT_EQ(Rendered(c.message), c.text) << c.name;
}

// Covers the two options that Eml_Convert turns on for a message file without an EML or MHT
// extension. The text attachment is in base64, so its words can appear in the result only if it
// was decoded; the image gives its name line and nothing more.
TEST(MailText, AttachmentsCanBeListedWithTheirText) {
  const std::string m =
      "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nbody\n"
      "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=a.txt\n"
      "Content-Transfer-Encoding: base64\n\nb25seWluYmFzZTY0\n--b\nContent-Type: image/png\n"
      "Content-Disposition: attachment; filename=p.png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--b--\n";
  MailTextOptions o;
  o.list_attachments = true;
  EXPECT_EQ(Rendered(m, o), "From: {14}To:{14}CC:{14}Subject: {14}{14}body{14}Attachment [0]: a.txt{14}Attachment [1]: p.png");
  // list_attachments is still set from the step before, so this adds the text below the name
  // lines. The decoded text is followed by {13}{10} before the {14} that starts the next
  // attachment.
  o.attachment_text = true;
  EXPECT_EQ(Rendered(m, o), "From: {14}To:{14}CC:{14}Subject: {14}{14}body{14}Attachment [0]: a.txt{14}onlyinbase64{13}{10}{14}Attachment [1]: p.png");
}

// Empty input must give a null pointer, not a message without headers: Eml_Convert tests for null
// to report failure.
TEST(MailText, ANonMessageGivesNothing) { EXPECT_EQ(Mail_Parse_Message(""), nullptr); }

class EmlDocumentTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves the test body at once, perhaps with a document still open in the shared
  // reader state; closing it here keeps that from reaching the next test.
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
  }
  // Gives an empty list both when the open fails and when nothing is read, so callers check the
  // size before they index it.
  static std::vector<std::string> Lines(const ShortString& path, int format) {
    if (!test::OpenForTest(path, format, 0)) return {};
    LinePending pending;
    auto lines = test::ReadLines(pending);
    Line_Close_Document();
    return lines;
  }
};

// Holds a body and three attachments, numbered from 0 without the body: notes.txt is 0, "../../x"
// is 1 and "report (v2).doc" is 2. It has no Date header, which the time stamp test relies on;
// adding one would change what that test proves.
const std::string kTwoPartMessage = Crlf(
    "From: Ann Lee <ann@example.com>\nTo: bob@example.com\nSubject: Harbour survey\n"
    "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\n"
    "First paragraph here.\n\nSecond paragraph.\n--XX\nContent-Type: text/plain; name=notes.txt\n"
    "Content-Disposition: attachment; filename=notes.txt\nContent-Transfer-Encoding: base64\n\n"
    "c291bmRlciBkZXB0aCByZWFkaW5ncw==\n--XX\nContent-Type: application/octet-stream\n"
    "Content-Disposition: attachment; filename=\"../../x\"\n\nraw\n--XX\n"
    "Content-Type: application/zip; name=\"report (v2).doc\"\nContent-Disposition: attachment; "
    "filename=\"report (v2).doc\"\n\nDOCBYTES\n--XX--\n");

TEST_F(EmlDocumentTest, AMessageFileReadsAsItsTextWithBlankLinesAsParagraphs) {
  const ShortString path = InputFixture("survey.eml", kTwoPartMessage);
  const auto lines = Lines(path, kFmtEml);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_NE(lines[0].find("From: Ann Lee <ann@example.com>"), std::string::npos) << lines[0];
  std::string all;
  for (const auto& l : lines) all += l + "|";
  EXPECT_NE(all.find("First paragraph here."), std::string::npos) << all;
  // The .eml extension makes Eml_Convert leave both attachment options off, so no name line may
  // show up in the text.
  EXPECT_EQ(all.find("Attachment ["), std::string::npos) << "its attachments are documents of their own: " << all;
  // The blank line is a paragraph end: the paragraphs are counted apart.
  ASSERT_TRUE(test::OpenForTest(path, kFmtEml, 0));
  const auto codes = test::ReadCodes();
  Line_Close_Document();
  std::string shown;
  // Codes below 32 are written as numbers to make the paragraph end visible. Eml_Convert turns the
  // CR LF CR LF between the paragraphs into CR and kRcParaEnd, seen here as {13}{14}; a single CR
  // LF would leave only the CR.
  for (int c : codes) shown += c < 32 ? "{" + std::to_string(c) + "}" : std::string(1, static_cast<char>(c));
  EXPECT_NE(shown.find("here.{13}{14}Second"), std::string::npos) << shown;
}

// The expected 1 is the fail_result set in Eml_Reader_Entry: with a size of 0 Eml_Convert returns
// false before anything is parsed.
TEST_F(EmlDocumentTest, ABrokenMessageFileCannotBeOpened) {
  Rdr().Format = kFmtEml;
  EXPECT_EQ(Line_Open_Document(InputFixture("empty.eml", "")), 1);
  Line_Close_Document();
}

TEST_F(EmlDocumentTest, PartsAreExtractedUnderTheirExtensionAndCarryTheTail) {
  const ShortString msg = InputFixture("survey.eml", kTwoPartMessage);
  // One extraction: the attachment number, the name as the scanner would write it, the tail after
  // the part mark, then the extension and bytes the copy must have. The number picks the
  // attachment; the stored name, whose parentheses are already blanks, does not.
  struct Case {
    size_t n;
    std::string stored_name;
    std::string tail;
    std::string ext;
    std::string bytes;
  } cases[] = {
      {0, "notes.txt", "", ".TXT", "sounder depth readings"},
      {1, "../../x", "", "", "raw"},
      {2, "report  v2 .doc", " (inner.txt)", ".DOC", "DOCBYTES"},
  };
  for (const auto& c : cases) {
    ShortString path = Eml_Part_Document_Name(msg.view(), c.stored_name, c.n);
    path += c.tail;
    ShortString temp;
    Eml_Extract_Part(path, 255, temp);
    ASSERT_FALSE(temp.empty()) << c.n;
    const std::string native = Native(temp.view());
    // Only the extension of a part's name goes into the copy's name, so the folders in "../../x"
    // have no effect on where the copy lands.
    EXPECT_EQ(std::filesystem::path(native).parent_path(), std::filesystem::path(Temp_Private_Folder_Native()))
        << native;
    const std::string ext = std::filesystem::path(native).extension().string();
    // A part without an extension gets its name from Path_Temp_File_Name, so no extension and
    // ".TMP" both count as none here.
    EXPECT_EQ(ext.empty() || ext == ".TMP" ? std::string() : ext, c.ext) << native;
    EXPECT_EQ(test::ReadFile(native), c.bytes) << c.n;
    EXPECT_EQ(std::filesystem::status(native).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The tail is cut off with its leading blank trimmed away and joined again with one blank: "
    // (inner.txt)" comes back as the copy's name, a blank and "(inner.txt)".
    EXPECT_EQ(path.str(), temp.str() + (c.tail.empty() ? "" : " " + c.tail.substr(1))) << c.n;
    // Eml_Extract_Part leaves the copy to its caller; only Eml_Pre_Open_Step enters it in
    // delete_at_close, and that step is not run here.
    plat::DeleteFile(temp.view());
  }
  // The message has attachments 0 to 2, so number 9 is past the end and temp must stay empty.
  ShortString none = Eml_Part_Document_Name(msg.view(), "x.txt", 9);
  ShortString temp;
  Eml_Extract_Part(none, 255, temp);
  EXPECT_TRUE(temp.empty());
}

// A message's parts are read from one parse of it while it stays the same
// file: parts in any order, parts of two messages in turn, and a message
// written again under its name gives its new parts.
TEST_F(EmlDocumentTest, PartsComeFromTheMessageAsItIsNow) {
  // Each part's text is the word and its number, so message("alpha", 5) holds "alpha0" to "alpha4"
  // and a result shows both which message and which part it came from.
  auto message = [](const std::string& word, int parts) {
    std::string m = "Subject: parts\nContent-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nbody\n";
    for (int i = 0; i < parts; ++i)
      m += "--XX\nContent-Type: text/plain; name=p" + std::to_string(i) +
           ".txt\nContent-Disposition: attachment; filename=p" + std::to_string(i) + ".txt\n\n" + word +
           std::to_string(i) + "\n";
    return Crlf(m + "--XX--\n");
  };
  const ShortString a = InputFixture("a.eml", message("alpha", 5));
  const ShortString b = InputFixture("b.eml", message("bravo", 3));
  auto part = [](const ShortString& msg, size_t n) {
    ShortString path = Eml_Part_Document_Name(msg.view(), "p" + std::to_string(n) + ".txt", n);
    ShortString temp;
    Eml_Extract_Part(path, 255, temp);
    if (temp.empty()) return std::string("(none)");
    const std::string bytes = test::ReadFile(Native(temp.view()));
    plat::DeleteFile(temp.view());
    return bytes;
  };
  // Part 3 parses a.eml and the parse is kept, so part 0 reuses it. Part 2 of b.eml takes its
  // place and, being the last of three, lets it go at once; part 1 of a.eml therefore parses that
  // file anew.
  EXPECT_EQ(part(a, 3), "alpha3");
  EXPECT_EQ(part(a, 0), "alpha0");
  EXPECT_EQ(part(b, 2), "bravo2");
  EXPECT_EQ(part(a, 1), "alpha1");
  EXPECT_EQ(part(a, 4), "alpha4");
  EXPECT_EQ(part(a, 2), "alpha2");  // after its last part, read again

  // The parse of a.eml is still held here, as part 2 was not its last, so the new text is found
  // only because the file's details are compared on each request.
  test::WriteFile(Native(a.view()), message("charlie", 7));
  EXPECT_EQ(part(a, 6), "charlie6");
  EXPECT_EQ(part(a, 2), "charlie2");
  test::WriteFile(Native(a.view()), message("delta", 2));
  EXPECT_EQ(part(a, 1), "delta1");
  // The new message has two parts. A stale parse of the seven-part one would give "charlie4" here.
  EXPECT_EQ(part(a, 4), "(none)");
}

TEST_F(EmlDocumentTest, APartOpensAsItsOwnDocumentAndItsCopyGoesAtClose) {
  const ShortString msg = InputFixture("survey.eml", kTwoPartMessage);
  const ShortString part = Eml_Part_Document_Name(msg.view(), "notes.txt", 0);
  ASSERT_TRUE(test::OpenForTest(part, 2, 0));
  // The pre-open step has put the copy's name in delete_at_close; it is noted while the document
  // is open so that the file can be looked for after the close.
  const std::string copy = Native(Rdr().delete_at_close.view());
  EXPECT_TRUE(std::filesystem::exists(copy));
  LinePending pending;
  const auto lines = test::ReadLines(pending);
  Line_Close_Document();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("sounder depth readings"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(copy));
  // Its stamp is the message's date, as the scan queued it, not its copy's
  // (which would make every later update read it again).
  TDosDateTime old_time;
  // A date long past cannot be mistaken for the time at which the temporary copy is written.
  old_time.year = 2001, old_time.month = 2, old_time.day = 3, old_time.hour = 4, old_time.minute = 5;
  const int32_t file_stamp = Dos_Pack_Time(old_time);
  {
    plat::File f;
    plat::FileOptions o;
    o.access = plat::FileAccess::kReadWrite;
    ASSERT_EQ(f.Open(msg.view(), o), 0);
    ASSERT_EQ(Dos_Set_FTime(f, file_stamp), 0);
  }
  ASSERT_TRUE(test::OpenForTest(part, 2, 0));
  // With no Date header the message's date is 0, and Eml_Extract_Part falls back to the file time
  // of the message.
  EXPECT_EQ(Browse_Document_Time_Stamp(), file_stamp) << "undated: the message file's";
  Line_Close_Document();
  const ShortString dated = InputFixture("dated.eml", Crlf("Date: Tue, 3 Mar 2020 10:00:00 +0000\n") + kTwoPartMessage);
  // Here the header gives a date, so the time of the file, written just now, is not asked for.
  ASSERT_TRUE(test::OpenForTest(Eml_Part_Document_Name(dated.view(), "notes.txt", 0), 2, 0));
  const TDosDateTime t = Dos_Unpack_Time(Browse_Document_Time_Stamp());
  EXPECT_EQ(t.year, 2020);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 3);
  Line_Close_Document();
  // An .mht message's parts open the same way.
  const ShortString mht = InputFixture("page.mht", kTwoPartMessage);
  ASSERT_TRUE(test::OpenForTest(Eml_Part_Document_Name(mht.view(), "notes.txt", 0), 2, 0));
  Line_Close_Document();
}

// The members of an attached archive share one copy of it, and each is dated
// by its own member time (as the scan lists it), so that an update over an
// unchanged message reads none of them again.
TEST_F(EmlDocumentTest, MembersOfAnAttachedArchiveShareOneCopyAndKeepTheirOwnDates) {
  test::ZipWriter w;
  for (int i = 0; i < 4; ++i) w.Add(test::ZipEntry("m" + std::to_string(i) + ".txt", "tern" + std::to_string(i) + " count\r\n", 8));
  const std::string zip = w.Build();
  const std::string message = Crlf(
      "Date: Tue, 3 Mar 2020 10:00:00 +0000\nSubject: logs\nContent-Type: multipart/mixed; boundary=L\n\n--L\n"
      "Content-Type: text/plain\n\nsee logs\n--L\nContent-Type: application/zip\n"
      "Content-Disposition: attachment; filename=logs.zip\nContent-Transfer-Encoding: base64\n\n") +
      test::Base64_Text(zip) + "\r\n--L--\r\n";
  const ShortString msg = InputFixture("logs.eml", message);
  const ShortString part = Eml_Part_Document_Name(msg.view(), "logs.zip", 0);
  Zip_Keep_Copies(true);  // as a run does
  // The count runs on for the whole process, so only the difference from this start value says
  // anything about this test.
  const int made = Zip_Kept_Copies_Made();
  std::string kept;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // The tail names the member inside the archive, which makes Eml_Extract_Part look for a kept
    // copy before it loads the message, and leave the message's date out of the document's stamp.
    const ShortString member(part.str() + " (M" + std::to_string(i) + ".TXT)");
    ASSERT_TRUE(test::OpenForTest(member, 2, 0));
    EXPECT_EQ(Browse_Document_Time_Stamp(), w.dos_time) << "the member's own date, not the message's";
    LinePending pending;
    const auto lines = test::ReadLines(pending);
    Line_Close_Document();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("tern" + std::to_string(i)), std::string::npos) << lines[0];
  }
  // The four opens build the same key from path, part number and file details: the first writes
  // the archive and hands it over to be kept, the other three find it.
  EXPECT_EQ(Zip_Kept_Copies_Made() - made, 1);
  // A changed message is copied again; the copy goes when it is let go.
  test::WriteFile(Native(msg.view()), message + " ");
  ASSERT_TRUE(test::OpenForTest(ShortString(part.str() + " (M1.TXT)"), 2, 0));
  Line_Close_Document();
  EXPECT_EQ(Zip_Kept_Copies_Made() - made, 2);
  const auto files = [] {
    const auto all = std::filesystem::directory_iterator(Native(Path_Temp_Folder().view()));
    return std::distance(std::filesystem::begin(all), std::filesystem::end(all));
  };
  // Counted before the kept copies are let go. Two were made, yet one file fewer is expected
  // afterwards, since only the copy of the changed message is still held by then.
  const auto before = files();
  Zip_Keep_Copies(false);
  EXPECT_EQ(files(), before - 1);
  // Outside a run a member's open keeps no copy: it goes at the close.
  ASSERT_TRUE(test::OpenForTest(ShortString(part.str() + " (M2.TXT)"), 2, 0));
  Line_Close_Document();
  EXPECT_EQ(files(), before - 1);
  // A copy that is not kept does not count as made, so the number stays at 2.
  EXPECT_EQ(Zip_Kept_Copies_Made() - made, 2);
}

TEST(EmlPartNames, NamesStayParsableAndFit) {
  // Parentheses have to go because Eml_Extract_Part finds the part name by the last "(" in front
  // of the number. Each one becomes a single blank, so "report (v2).doc" keeps its length.
  EXPECT_EQ(Eml_Part_Document_Name("C:\\m\\a.eml", "report (v2).doc", 3).str(), "C:\\m\\a.eml (report  v2 .doc)   [3]");
  EXPECT_EQ(Eml_Part_Document_Name("a.eml", "x\r\ny", 0).str(), "a.eml (x  y)   [0]");
  // The message name and " (" take 7 characters and ")   [12]" takes 8, so 240 of the 400 letters
  // remain and the whole is 255. The cut falls on the part name, never on the number that
  // extraction needs.
  const ShortString longer = Eml_Part_Document_Name("a.eml", std::string(400, 'n'), 12);
  EXPECT_EQ(longer.size(), 255u);
  EXPECT_EQ(longer.view().substr(longer.size() - 10), "nn)   [12]");
  // The extension is what follows the last dot after the last slash of either kind, so the dots in
  // "a.d/c" and "..\\x.exe\\y" do not count. One character that is not a letter or digit, as in
  // "x.t\xE9t", drops the whole extension instead of just that character.
  const std::pair<const char*, const char*> exts[] = {
      {"../../etc/passwd", ""}, {"a.d/c", ""}, {"..\\x.exe\\y", ""}, {"x.t\xE9t", ""},
      {"report.doc", ".DOC"},   {"Sheet.xlsx", ".XLSX"}, {"a.tar.gz", ".GZ"}, {"noext", ""}, {"dot.", ""},
  };
  for (const auto& [name, ext] : exts) EXPECT_EQ(Eml_Part_Extension(name), ext) << name;
}

}  // namespace
}  // namespace kelm
