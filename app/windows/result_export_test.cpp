/*
 * Checks the export routes with stub documents held in memory, against real files in temporary
 * folders and the application's clipboard. Names are tested first by themselves, then as files on
 * disk, then inside the descriptor bytes. The drag and clipboard tests take the route a receiver
 * takes: look at the offers, then ask for one format and compare its bytes. The clipboard test
 * needs a QGuiApplication to exist.
 */
#include "app/windows/result_export.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstring>

#include "app/windows/stub_document_test.h"

namespace kelm {
namespace {

using test::StubDocument;
using test::StubSource;

// The content goes in twice, as raw content and as a text line. The tests expect it bare from the
// file routes ("c9") and with a line end from the text routes ("c9\n").
std::shared_ptr<StubDocument> Doc(const std::string& name, int32_t format, bool mail,
                                  const std::string& content) {
  auto d = std::make_shared<StubDocument>();
  d->file_name = name;
  d->format = format;
  d->mail = mail;
  d->content = content;
  d->location = "C:\\docs\\" + name;
  d->lines = {content};
  return d;
}

// Format and mail flag choose the branch: mail with format 53 keeps its whole name, other mail is
// named from its brackets. In the Spanish case the literal is split after \xF1 because a hex
// escape would also take in the "a" that follows.
TEST(ExportFileName, Table) {
  struct Case {
    const char* name;
    int32_t format;
    bool mail;
    const char* want;
  } cases[] = {
      {"Re: plans 2.5", 53, true, "Re  plans 2.txt"},
      {"Message (budget.xls)", 7, true, "budget.xls"},
      {"a*b?c.doc", 7, false, "a b c.doc"},
      {"table", 23, false, "table.txt"},
      {"Report.doc", 7, false, "Report.doc"},
      // names taken from outside never leave the chosen folder
      {"Mail (../../x)", 7, true, ".. .. x"},
      {"Mail (..)", 7, true, "_.."},
      {"Mail (a\\b/c)", 7, true, "a b c"},
      {"Mail (tab\there)", 7, true, "tab here"},
      {"..", 7, false, "_.."},
      // engine text becomes the system's UTF-8
      {"Re: Espa\xF1" "a \x93plan\x94", 53, true, "Re  España “plan”.txt"},
      {"Mail (Se\xF1or.doc)", 7, true, "Señor.doc"},
  };
  for (const Case& c : cases) {
    StubDocument d;
    d.format = c.format;
    d.mail = c.mail;
    EXPECT_EQ(ExportFileName(d, c.name), c.want) << c.name;
  }
  StubDocument d;
  // 404 bytes go in. The extension must survive the cut, and the limit is in bytes, not
  // characters.
  const std::string name = ExportFileName(d, std::string(400, 'x') + ".doc");
  EXPECT_LE(name.size(), 200u);
  EXPECT_EQ(name.substr(name.size() - 4), ".doc");
}

TEST(ExportToFolder, ThreeFilesWithUniqueNamesAndTheProgressOfEach) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  {
    // Takes the plain name beforehand, so the first exported document must become "copy 1". The
    // second has the same name and finds that copy on disk, so it becomes "copy 2".
    QFile f(dir.filePath("Report.doc"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
  }
  StubSource source;
  source.documents = {Doc("Report.doc", 7, false, "first"), Doc("Report.doc", 7, false, "second"),
                      Doc("Re: plans 2.5", 53, true, "mail"),
                      Doc("Mail (../../x)", 7, true, "attachment")};
  TResultExport exporter(source, {0, 1, 2, 3});
  std::vector<std::string> shown;
  const int written =
      exporter.ExportToFolder(folder, [&](const std::string& f, bool&, int max, int position) {
        EXPECT_EQ(max, 4);
        // The list of shown names grows by one per call, so its size before the push is the
        // expected position: one call per document, in order.
        EXPECT_EQ(position, static_cast<int>(shown.size()));
        shown.push_back(f);
      });
  EXPECT_EQ(written, 4);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], folder + "/Report copy 1.doc");
  EXPECT_EQ(shown[1], folder + "/Report copy 2.doc");
  EXPECT_EQ(shown[2], folder + "/Re  plans 2.txt");
  EXPECT_EQ(shown[3], folder + "/.. .. x");
  auto read = [&](const char* name) {
    QFile f(dir.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<none>");
  };
  // The file that was there first must still have its old content.
  EXPECT_EQ(read("Report.doc"), "old");
  EXPECT_EQ(read("Report copy 1.doc"), "first");
  EXPECT_EQ(read("Report copy 2.doc"), "second");
  EXPECT_EQ(read("Re  plans 2.txt"), "mail");
  EXPECT_EQ(read(".. .. x"), "attachment");
  // nothing was written outside the folder
  QDir parent(dir.path());
  // One "../" too many in the attachment's name would have put "x" into the folder above, so that
  // is where to look.
  parent.cdUp();
  EXPECT_FALSE(QFile::exists(parent.absoluteFilePath("x")));
  // The old file and four new ones. Hidden files have to be included, because ".. .. x" begins
  // with a dot.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

TEST(ExportToFolder, CancelKeepsWhatWasWrittenAndAFailingDocumentIsPassedOver) {
  QTemporaryDir dir;
  StubSource source;
  source.documents = {Doc("a.txt", 1, false, "A"), Doc("b.txt", 1, false, "B"),
                      Doc("c.txt", 1, false, "C")};
  // The first document throws while it is saved; b.txt must be written all the same.
  source.documents[0]->fail_save = true;
  TResultExport exporter(source, {0, 1, 2});
  // Cancel is set at the third document only. The callback runs before that file is created, so
  // c.txt must not exist.
  exporter.ExportToFolder(dir.path().toStdString(), [&](const std::string&, bool& cancel, int,
                                                        int position) { cancel = position == 2; });
  EXPECT_TRUE(QFile::exists(dir.filePath("b.txt")));
  EXPECT_FALSE(QFile::exists(dir.filePath("c.txt")));
}

TEST(ExportToFile, SeparatorsBetweenDocumentsAndCancelCases) {
  QTemporaryDir dir;
  StubSource source;
  source.documents = {Doc("a", 1, false, "one"), Doc("b", 1, false, "two"),
                      Doc("c", 1, false, "three")};
  // The text of each document ends its own line, so the newline that opens the separator shows as
  // an empty line.
  const std::string sep = "\n" + std::string(80, '=') + "\n\n";
  struct Case {
    int cancel_at;  // -1 never
    std::string want;
  } cases[] = {
      {-1, "one\n" + sep + "two\n" + sep + "three\n"}, {0, ""}, {1, "one\n" + sep}};
  // Each case gets its own file name, as ExportToFile refuses an existing file. In the case of a
  // cancel at 0 the file exists but is empty, since it is created before the first progress call.
  int n = 0;
  for (const Case& c : cases) {
    const QString file = dir.filePath(QString("out%1.txt").arg(n++));
    TResultExport exporter(source, {0, 1, 2});
    exporter.ExportToFile(file.toStdString(),
                          [&](const std::string&, bool& cancel, int, int position) {
                            cancel = position == c.cancel_at;
                          });
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), c.want) << c.cancel_at;
  }
  // The progress names each message in UTF-8: the engine's bytes are code page 1252.
  source.documents[1]->location = "Mapi: Inbox - Se\xF1ora";
  // The one byte F1 of the location must arrive as the two bytes C3 B1.
  std::vector<std::string> names;
  TResultExport named(source, {1});
  named.ExportToFile(dir.filePath("named.txt").toStdString(),
                     [&](const std::string& name, bool&, int, int) { names.push_back(name); });
  EXPECT_EQ(names, (std::vector<std::string>{"Mapi: Inbox - Se\xC3\xB1ora"}));
  // the file is made new: an existing one is not overwritten
  TResultExport exporter(source, {0});
  // out0.txt is left from the first case above. The empty progress function is allowed; the export
  // tests it before each call.
  EXPECT_THROW(exporter.ExportToFile(dir.filePath("out0.txt").toStdString(), {}),
               std::runtime_error);
}

TEST(DragData, DescriptorAndContentsOfTheSelectedRows) {
  StubSource source;
  for (int i = 0; i < 10; ++i)
    source.documents.push_back(
        Doc("d" + std::to_string(i) + ".txt", 1, false, "c" + std::to_string(i)));
  // Rows 5 and 9 differ from their places 0 and 1 in the selection, so a mix-up of index and row
  // would show.
  TResultExport exporter(source, {5, 9});
  TClipboardFormats formats;
  exporter.GetDragFormats(formats);
  ASSERT_EQ(formats.Count(), 4);  // the descriptor, two contents, the text
  EXPECT_EQ(formats.Items(2).index, 1);
  EXPECT_EQ(formats.Items(2).row, 9);
  TDragData descriptor;
  exporter.RenderDragData(formats.Items(0), -1, descriptor);
  const QByteArray& b = descriptor.bytes();
  ASSERT_EQ(b.size(), 4 + 2 * kFileDescriptorSize);
  // The numbers are copied out because the bytes need not be aligned for a uint32_t. The flags
  // come from the second record, one record size after the count, which also checks the spacing.
  uint32_t count, flags;
  std::memcpy(&count, b.data(), 4);
  std::memcpy(&flags, b.data() + 4 + kFileDescriptorSize, 4);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(flags, 0x4000u);
  EXPECT_STREQ(b.data() + 4 + kFileDescriptorSize + kFileDescriptorNameOffset, "d9.txt");
  TDragData contents;
  exporter.RenderDragData(formats.Items(2), formats.Items(2).row, contents);
  EXPECT_EQ(contents.bytes(), QByteArray("c9"));
  TDragData text;
  exporter.RenderDragData(formats.Items(3), -1, text);
  EXPECT_EQ(formats.Items(3).format, kFormatText);
  EXPECT_EQ(text.bytes(), "c5\n\n" + QByteArray(80, '=') + "\n\nc9\n");  // as Export to File writes them
}

TEST(ResultClipboard, OffersAndSummaryLines) {
  auto owned = std::make_unique<StubSource>();
  // The source itself moves into the clipboard object; this pointer is used only before that, to
  // fill it.
  StubSource* source = owned.get();
  for (int i = 0; i < 10; ++i)
    source->documents.push_back(
        Doc("d" + std::to_string(i) + ".txt", 1, false, "c" + std::to_string(i)));
  source->documents[5]->hits = 3;
  std::vector<std::pair<int, int>> progress;
  CopyResultsToClipboard(std::move(owned), {5, 9},
                         [&](int p, int m) { progress.emplace_back(p, m); });
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_TRUE(ClipboardHasOwnDataObject());
  // Two rows never reach the report at every 50th, so only the closing (0, 0) is seen.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}}));
  // The receiver asks by index; 0 has to lead to row 5 and 1 to row 9.
  EXPECT_EQ(data->data(FormatMimeType(kFormatFileContents, 0)), QByteArray("c5"));
  EXPECT_EQ(data->data(FormatMimeType(kFormatFileContents, 1)), QByteArray("c9"));
  const QStringList lines = data->text().split("\n");
  // Three heading lines, the start time, two documents and the time taken. The text ends with a
  // newline, so the split gives one more, empty, entry.
  ASSERT_GE(lines.size(), 7);
  EXPECT_EQ(lines[0], "budget");
  EXPECT_EQ(lines[1], "C:\\idx");
  EXPECT_EQ(lines[2], "");
  EXPECT_TRUE(lines[3].startsWith("Start Time: "));
  // Three hits were set for this document above; the other keeps the stub's own count, which the
  // next line expects to be 1.
  EXPECT_EQ(lines[4], "C:\\docs\\d5.txt   3 hit(s)");
  EXPECT_EQ(lines[5], "C:\\docs\\d9.txt   1 hit(s)");
  EXPECT_TRUE(lines[6].startsWith("Time Taken: "));
  QByteArray descriptor = data->data(FormatMimeType(kFormatFileGroupDescriptor));
  ASSERT_EQ(descriptor.size(), 4 + 2 * kFileDescriptorSize);
  // The first name directly follows the first record's leading fields, after the 4-byte count.
  EXPECT_STREQ(descriptor.data() + 4 + kFileDescriptorNameOffset, "d5.txt");
  // Makes the clipboard let go of the object, and so of the source in it, before the test ends.
  QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace kelm
