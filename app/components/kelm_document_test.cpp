#include "app/components/kelm_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <chrono>
#include <sstream>
#include <thread>

#include "app/test_support/fake_engine.h"
#include "app/test_support/url_catcher.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// Holds the engine with one found mail of three lines and four annotations; format 53 makes it a
// record format, which decides how it is saved.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    fake::Document mail;
    mail.number = 7;
    mail.location = "Mapi: Inbox - Meeting [#A/1@@@]";
    mail.title = "Meeting on Friday";
    mail.format = 53;
    mail.lines = {std::string("\x02\x10\x00", 3).substr(0, 2) + "Dear \x06" "Ann\x02,", "", "See you\t\x06" "there\x02."};
    // A DOS stamp holds the years since 1980 from bit 25, the month from 21, the day from 16, the
    // hour from 11 and the minute from 5.
    mail.file_date = (25u << 25) | (1u << 21) | (31u << 16) | (10u << 11) | (30u << 5);  // 2005-01-31 10:30
    mail.size = 1536;
    mail.annotations = {{2, 0, kAnnotationGraphic, "note.bmp", "a picture", "", ""},
                        {3, 4, kAnnotationNote, "", "", "", " Call\rback "},
                        {3, 9, kAnnotationDda, "", "first", "second", ""},
                        {5, 0, kAnnotationGraphic, "", "", "", ""}};
    fake::GetScript().documents.push_back(mail);
    fake::GetScript().finds["meeting"] = {7};
    engine_.Open("C:\\KELM", "C:\\idx");
    engine_.Find("meeting", 0);
  }
  // The script is shared by all tests of the program, so it is emptied again for those that
  // follow.
  void TearDown() override { fake::Reset(); }

  // Makes a new document on each call, so a test that looks at state kept between calls has to
  // hold on to one.
  std::shared_ptr<IKELMDocument> Doc() { return engine_.GetDocument(0); }

  TKELMEngine engine_;
};

TEST_F(DocumentTest, SummaryAndMailParts) {
  auto doc = Doc();
  EXPECT_EQ(doc->GetDocumentNumber(), 7);
  EXPECT_EQ(doc->GetTitle(), "Meeting on Friday");
  EXPECT_TRUE(doc->GetIsMail());
  EXPECT_EQ(doc->GetFolder(), "Inbox");
  EXPECT_EQ(doc->GetFileName(), "Meeting [#A/1@@@]");
  EXPECT_EQ(doc->GetIndexPath(), "C:\\idx");
  EXPECT_EQ(doc->GetFormatCode(), 53);
  EXPECT_EQ(doc->GetFormatName(), "E-Mail");
  EXPECT_EQ(doc->GetFileSize(), 1536);
  // 38383 is the day count of 2005-01-31 from 1899-12-30, and 10:30 adds 10.5 / 24 of a day.
  EXPECT_NEAR(doc->GetFileDate(), 38383 + 10.5 / 24, 1e-6);
  EXPECT_EQ(doc->GetDocumentDate(), 0);  // not a valid DOS date: 0, no exception
}

// The mailbox case shows that the two parts are cut at different places: the folder runs to the
// second separator, while the name starts after the first.
TEST(DocumentParts, FoldersAndNamesOfLocations) {
  struct Case {
    const char* location;
    bool mail;
    const char* folder;
    const char* name;
  } cases[] = {
      {"Mapi: Inbox - Meeting", true, "Inbox", "Meeting"},
      {"Mapi: Mailbox - Ann - Inbox - Plans", true, "Mailbox - Ann", "Ann - Inbox - Plans"},
      {"OE5: Sent Items - Re: plans", true, "Sent Items", "Re: plans"},
      {"C:\\docs\\report.txt", false, "C:\\docs", "report.txt"},
      {"report.txt", false, "", "report.txt"},
  };
  for (const Case& c : cases) {
    // The locations are written "Mapi:" and "OE5:" while the prefixes are in lower case, so this
    // also covers the comparison without regard to case.
    EXPECT_EQ(IsMailLocation(c.location), c.mail) << c.location;
    EXPECT_EQ(DocumentFolder(c.location, c.mail), c.folder) << c.location;
    EXPECT_EQ(DocumentFileName(c.location, c.mail), c.name) << c.location;
  }
}

TEST_F(DocumentTest, LinesOutsideTheDocumentAreEmpty) {
  auto doc = Doc();
  EXPECT_EQ(doc->GetLineCount(), 3);
  // Lines count from 1, so 0 and 4 are the nearest numbers outside a document of three.
  EXPECT_EQ(doc->GetLine(0), "");
  EXPECT_EQ(doc->GetLine(4), "");
  EXPECT_EQ(doc->GetLine(3), "See you\t\x06" "there\x02.");
  EXPECT_EQ(doc->NextHitLine(0), 1);
  EXPECT_EQ(doc->NextHitLine(1), 3);
  // A result of 0 means there is no further hit in that direction; no line has that number.
  EXPECT_EQ(doc->NextHitLine(3), 0);
  EXPECT_EQ(doc->PreviousHitLine(3), 1);
  EXPECT_EQ(doc->PreviousHitLine(1), 0);
}

TEST_F(DocumentTest, ALoadWhileAnotherLoadsIsPendingAndTheWaiterRunsAfterwards) {
  auto doc = Doc();
  // Raising the count by hand plays the part of another document in the middle of its load.
  engine_.AddBusy(1);
  try {
    doc->GetLine(1);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Document is already loading");
    EXPECT_EQ(e.Code(), kE_PENDING);
  }
  engine_.AddBusy(-1);
  int called = 0;
  engine_.on_document_loaded = [&] { ++called; };
  // The refused call left nothing behind: the same document loads now, and the waiter set above is
  // called once and then removed.
  EXPECT_EQ(doc->GetLineCount(), 3);
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(engine_.on_document_loaded);
}

TEST_F(DocumentTest, ErrorsCarryTheDocumentHandle) {
  auto doc = Doc();
  // Loads the text before the error is scripted, so that the failure comes from reading a line and
  // the message carries an open handle.
  doc->GetLineCount();
  fake::GetScript().errors["Get_Document_Line"] = "Read error";
  try {
    doc->GetLine(1);
    FAIL() << "no exception";
  } catch (const EKELMException& e) {
    EXPECT_STREQ(e.what(), "Read error [2]");
  }
}

TEST_F(DocumentTest, AnnotationsOnALineAndTheirPicturesAndTexts) {
  auto doc = Doc();
  EXPECT_EQ(doc->GetAnnotationCount(), 4);
  // The search begins after the index passed in, so -1 takes in the first annotation, and each
  // result is the starting point of the next call.
  int32_t index = -1;
  ASSERT_TRUE(doc->FindAnnotationOnLine(3, index));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(doc->FindAnnotationOnLine(3, index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(doc->FindAnnotationOnLine(3, index));
  // A miss leaves the index at the last one found.
  EXPECT_EQ(index, 2);
  index = 3;
  EXPECT_FALSE(doc->FindAnnotationOnLine(5, index));  // from the last index: nothing after it

  // A relative picture name is looked for in the engine's folder, the first argument of Open.
  EXPECT_EQ(doc->GetAnnotationImage(0), "C:\\KELM\\note.bmp");
  EXPECT_EQ(doc->GetAnnotationImage(1), "res:KELM_EXECUTE");
  EXPECT_EQ(doc->GetAnnotationImage(3), "res:KELM_CAMERA");
  EXPECT_EQ(doc->GetAnnotationText(0), "a picture");
  // The scripted note has outer spaces and a bare CR; the text comes back trimmed and with CR LF.
  EXPECT_EQ(doc->GetAnnotationText(1), "Call\r\nback");
  // A DDA annotation shows its second text, though its first is filled as well.
  EXPECT_EQ(doc->GetAnnotationText(2), "second");
  // The valid indexes are 0 to 3, so the count itself is the first that gives null.
  EXPECT_EQ(doc->GetAnnotationIndexEntry(4), nullptr);
  const uint8_t* e = doc->GetAnnotationIndexEntry(2);
  ASSERT_NE(e, nullptr);
  // Line and column are four bytes each with the low byte first, so small values can be read from
  // bytes 0 and 4.
  EXPECT_EQ(e[0], 3);
  EXPECT_EQ(e[4], 9);
  EXPECT_EQ(e[8], kAnnotationDda);
}

// A network path and a drive path must not be joined to the engine's folder.
TEST_F(DocumentTest, AbsolutePictureNamesStayAsTheyAre) {
  fake::GetScript().documents[0].annotations = {{1, 0, kAnnotationGraphic, "\\\\srv\\pics\\x.bmp", "", "", ""},
                                               {1, 0, kAnnotationGraphic, "C:\\x.bmp", "", "", ""}};
  auto doc = Doc();
  EXPECT_EQ(doc->GetAnnotationImage(0), "\\\\srv\\pics\\x.bmp");
  EXPECT_EQ(doc->GetAnnotationImage(1), "C:\\x.bmp");
}

TEST_F(DocumentTest, QuotedTextPrefixesEveryLineAndKeepsOnlyPrintableBytes) {
  auto doc = Doc();
  std::string out;
  doc->WriteQuotedText(out, "> ");
  // The tab goes along with the hit marks, which joins "you" and "there", and the empty line still
  // gets its prefix.
  EXPECT_EQ(out, "> Dear Ann,\r\n> \r\n> See youthere.\r\n");
}

// The file exists under the document's full name, so only the record format 53 keeps its bytes
// from being copied.
TEST_F(DocumentTest, AMailIsSavedAsItsLinesEvenWhenAFileOfThatNameExists) {
  const std::string dir = test::MakeTempDir("mail");
  test::WriteFile(dir + "/Meeting.eml", "raw bytes");
  fake::GetScript().documents[0].full_name = dir + "/Meeting.eml";
  auto doc = Doc();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  doc->SaveToStream(buffer, false);
  // Here the tab stays and only the marks go, unlike in the quoted text, and lines end in LF.
  EXPECT_EQ(buffer.data().toStdString(), "Dear Ann,\n\nSee you\tthere.\n");
}

TEST_F(DocumentTest, SavedLinesAreUtf8) {
  // These bytes are accented letters and curly quotes in the Windows-1252 code page; each must
  // come out as a UTF-8 sequence of several bytes.
  fake::GetScript().documents[0].lines = {"Se\xF1or Mu\xF1oz,", "na\xEFve \x93Gr\xF6\xDF" "e\x94"};
  auto doc = Doc();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  doc->SaveToStream(buffer, true);
  EXPECT_EQ(buffer.data().toStdString(), "Señor Muñoz,\nnaïve “Größe”\n");
}

TEST_F(DocumentTest, AFileIsSavedAsItsBytes) {
  const std::string dir = test::MakeTempDir("file");
  test::WriteFile(dir + "/notes.txt", "the original\n");
  // Format 2 is not a record format, so the file on disk is the first choice.
  fake::GetScript().documents[0].format = 2;
  fake::GetScript().documents[0].full_name = dir + "/notes.txt";
  auto doc = Doc();
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  doc->SaveToStream(buffer, false);
  EXPECT_EQ(buffer.data().toStdString(), "the original\n");
  QBuffer text;
  text.open(QIODevice::WriteOnly);
  // The same document saved as text has to ignore that file and give the engine's lines.
  doc->SaveToStream(text, true);
  EXPECT_EQ(text.data().toStdString(), "Dear Ann,\n\nSee you\tthere.\n");
}

TEST_F(DocumentTest, OpenOriginalReopensTheDocumentUnderItsNewHandle) {
  const std::string dir = test::MakeTempDir("orig");
  test::WriteFile(dir + "/gone.txt", "x");
  fake::GetScript().documents[0].format = 2;
  fake::GetScript().documents[0].full_name = dir + "/gone.txt";
  auto doc = Doc();
  // Opens the text first, so that OpenOriginal has a handle to close.
  EXPECT_EQ(doc->GetLineCount(), 3);
  std::unique_ptr<QIODevice> original = doc->OpenOriginal();
  ASSERT_TRUE(original);
  EXPECT_EQ(original->readAll().toStdString(), "x");
  EXPECT_EQ(fake::Calls("Close_Document").size(), 1u);
  // Reads through the handle OpenOriginal left; had the document kept the closed one, this line
  // could not be read.
  EXPECT_EQ(doc->GetLine(1), "\x02\x10" "Dear \x06" "Ann\x02,");
  EXPECT_TRUE(fake::Calls("Open_Document").size() == 1u);  // no second load
}

// In the second case the first character, 0x27, is 39 and gives 7 bytes; 'E' supplies four zero
// bytes, and the values 42, 60, 55 and 47 make the last three. The earlier "[old]" shows that the
// last brackets are used.
TEST(DocumentOutlookLink, DecodesTheKeyInBrackets) {
  struct Case {
    const char* location;
    const char* link;
  } cases[] = {
      {"Mapi: Inbox - x [#A/1@@@]", "outlook:6C0000"},
      {"Mapi: Inbox - x [old] y [\x27" "Ej|wo]", "outlook:00000000ABCDEF"},  // j|wo: AB CD EF
      {"Mapi: Inbox - x", ""},
      {"Mapi: Inbox - x [#A!!!!]", ""},  // not key characters
      {"Mapi: Inbox - x ] [", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TDocument::GetOutlookLink(c.location), c.link) << c.location;
}

// The link goes to whatever the desktop has for "outlook:"; here a catcher
// stands in, so nothing runs.
TEST_F(DocumentTest, ShowInOutlookOpensTheOutlookLink) {
  test::UrlCatcher desktop({"outlook"});
  EXPECT_TRUE(Doc()->ShowInOutlook());
  ASSERT_EQ(desktop.urls.size(), 1u);
  EXPECT_EQ(desktop.urls[0].toString(), "outlook:6C0000");
}

// The first location has a valid key but belongs to another mail system, the second is the right
// system without a key; both must give false and open nothing.
TEST_F(DocumentTest, ShowInOutlookOpensNothingForOtherStoresOrWithoutAKey) {
  test::UrlCatcher desktop({"outlook"});
  fake::GetScript().documents[0].location = "OE5: Inbox - Meeting [#A/1@@@]";
  EXPECT_FALSE(Doc()->ShowInOutlook());
  fake::GetScript().documents[0].location = "Mapi: Inbox - Meeting";
  EXPECT_FALSE(Doc()->ShowInOutlook());
  EXPECT_TRUE(desktop.urls.empty());
}

// Waits up to 30 seconds and returns what the tool printed. A tool that cannot be started gives an
// empty text, so the caller's search fails and does not pass unnoticed.
std::string RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

TEST_F(DocumentTest, APrintThatCannotBeWrittenSaysSo) {
  auto doc = Doc();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  // The folders in this path were not made, so the PDF file cannot be created.
  printer.setOutputFileName(QString::fromStdString(test::MakeTempDir("print")) + "/missing/folder/out.pdf");
  try {
    doc->Print(kPrintNoDialog, QFont("DejaVu Sans", 10), nullptr, nullptr, "", &printer);
    FAIL() << "no error";
  } catch (const EKELMException& e) {
    EXPECT_NE(std::string(e.what()).find("could not be printed to"), std::string::npos) << e.what();
  }
}

TEST_F(DocumentTest, WithoutAPrinterThePrintDialogOffersAPdfFile) {
  QPrinter printer(QPrinter::HighResolution);
  // Machines differ, so the PDF destination is expected only where the system has no printer; the
  // dialog option and the file names are checked everywhere.
  const bool no_printer = QPrinterInfo::availablePrinterNames().isEmpty();
  PreparePrinter(printer, "Re: plans/2026");
  if (no_printer) {
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    // A colon or slash in the title must not reach the file name, where a slash would point into
    // another folder.
    EXPECT_TRUE(printer.outputFileName().endsWith("/Re plans 2026.pdf")) << printer.outputFileName().toStdString();
  }
  const auto dialog = MakePrintDialog(printer);
  EXPECT_TRUE(dialog->testOption(QAbstractPrintDialog::PrintToFile));
  EXPECT_TRUE(DefaultPrintFileName("  ").endsWith("/Document.pdf"));
  EXPECT_TRUE(DefaultPrintFileName("From: Ann <ann@example.com>").endsWith("/From Ann ann@example.com.pdf"));
}

TEST_F(DocumentTest, PrintWithOptions3GivesOnePageWithTheTitleAndItsNumber) {
  const std::string pdf = test::MakeTempDir("print") + "/out.pdf";
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(pdf));
  auto doc = Doc();
  // Both option bits together make 3. The printer is passed in, so no system printer is needed.
  ASSERT_TRUE(doc->Print(kPrintNoDialog | kPrintNoHighlight, QFont("DejaVu Sans", 10), nullptr, nullptr, "", &printer));
  const std::string info = RunTool("pdfinfo", {QString::fromStdString(pdf)});
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  // The last argument "-" sends the text to standard output, where RunTool picks it up.
  const std::string text = RunTool("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
  EXPECT_NE(text.find("Meeting on Friday"), std::string::npos) << text;
  EXPECT_NE(text.find("Dear Ann,"), std::string::npos) << text;
  // The page number stands alone on its line.
  bool numbered = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    numbered |= line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "1";
  EXPECT_TRUE(numbered) << text;
}

TEST_F(DocumentTest, SendAsMailPassesSubjectAndBodyAsSeparateArguments) {
  const std::string bin = test::MakeTempDir("bin");
  const std::string record = bin + "/args";
  test::WriteFile(bin + "/xdg-email",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > " + record + ".tmp\nmv " + record +
                      ".tmp " + record + "\n");
  chmod((bin + "/xdg-email").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  auto doc = Doc();
  const bool started = doc->SendAsMail(nullptr, "FYI");
  // Restored before the assertion, which would leave the test on failure and keep the changed path
  // for later tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started);
  // The program runs detached, so its record is awaited: 3000 rounds of 10 ms, 30 seconds at most.
  for (int i = 0; i < 3000 && access(record.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string args = test::ReadFile(record);
  // The length is given because the text contains zero bytes, at which a plain conversion would
  // stop: 7 + 10 + 18 + 7 = 42.
  const std::string want = std::string("--utf8\0--subject\0Meeting on Friday\0--body\0", 42) +
                           "\r\n\r\nFYI \r\n\r\n-----Original Message----- \r\n> Dear Ann,\r\n> \r\n> See youthere.\r\n" +
                           std::string(1, '\0');
  EXPECT_EQ(args, want);
}

}  // namespace
}  // namespace kelm
