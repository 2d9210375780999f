// Containers through the exported interface: CREATE walks ZIP archives, XML files,
// compiled-help files, Outlook message files and Office binders (beside the Office files of the
// fixtures), every member becomes a document of its own, is found by its words
// and opens from a temporary copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/ole/compound_file.h"
#include "tests/e2e/host_folder_index.h"
#include "tests/e2e/host_text.h"
#include "tests/support/chm_maker.h"
#include "tests/support/msg_writer.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace {

using namespace kelm;
using e2e::Text;

std::string Fixture(const std::string& name) { return test::ReadFile(test::SourcePath("tests/fixtures/" + name)); }

// The elements of a committed compound file, for packing into another one.
std::vector<test::CfbNode> Elements(const plat::ole::Storage& storage) {
  // Works depth first, each storage turning into a node with its own elements below it. A storage
  // that cannot be opened is left out, while such a stream stays in as an empty one.
  std::vector<test::CfbNode> out;
  for (const plat::ole::Element& e : storage.List()) {
    if (e.type == plat::ole::ElementType::kStorage) {
      plat::ole::Storage sub;
      if (storage.OpenStorage(e.wide_name, &sub) == plat::ole::Status::kOk)
        out.push_back(test::CfbStorage(e.name, Elements(sub)));
    } else if (e.type == plat::ole::ElementType::kStream) {
      plat::ole::Stream s;
      // Sized from the listing and then cut to the bytes really read, so a short read leaves no
      // zero bytes at the end.
      std::string bytes(e.size, '\0');
      size_t got = 0;
      if (storage.OpenStream(e.wide_name, &s) == plat::ole::Status::kOk) s.Read(bytes.data(), bytes.size(), &got);
      out.push_back(test::CfbFile(e.name, bytes.substr(0, got)));
    }
  }
  return out;
}
// Opens the fixture and packs its whole tree. The root storage stays open until the walk is done.
std::vector<test::CfbNode> Elements(const std::string& fixture) {
  plat::ole::Storage root;
  EXPECT_EQ(plat::ole::Storage::OpenFile(test::SourcePath("tests/fixtures/" + fixture), &root), plat::ole::Status::kOk);
  return Elements(root);
}

// Three bytes make four digits, and missing bytes at the end become "=": "Ann" gives "QW5u", a
// lone "A" gives "QQ==". Empty input gives an empty string.
std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast keeps bytes from 80 up from being extended with sign bits, which would spoil the
    // other digits of the group.
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
    // The group has 24 bits at most, so the top six need no mask.
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Adds nothing of its own; the folders docs_ and idx_ and the steps Create, Found and OpenFirst
// come from the base. OpenFirst works on the result of the latest Found, so the two go in pairs.
class ContainerDocumentsTest : public e2e::FolderIndexTest {};

TEST_F(ContainerDocumentsTest, EveryZipMemberIsIndexedAndOpens) {
  test::ZipWriter w;
  constexpr int kMembers = 1000;
  // Every third member is stored as it is (method 0) and the others are deflated (method 8), so
  // both ways of reading a member are used.
  for (int i = 0; i < kMembers; ++i)
    w.Add(test::ZipEntry("notes/m" + std::to_string(i) + ".txt",
                         "the ferry timetable of pier zipword" + std::to_string(i) + " in the harbour\r\n", i % 3 ? 8 : 0));
  // An entry for the folder itself. It has no text and must not become a document, as the count
  // below shows.
  w.Add(test::ZipEntry("notes/", "", 0));
  test::WriteFile(docs_ + "/archive.zip", w.Build());
  test::WriteFile(docs_ + "/plain.txt", "a plain ferry letter outside the archive\r\n");
  Create("Version 6\r\nFORMATS ASCII ZIP\r\nAUTO docs\\*.*\r\n");
  // The 1000 members and the plain file beside the archive.
  EXPECT_EQ(Found("ferry"), kMembers + 1);
  // Opening all of them would take long; steps of 37 take 28 members from 0 to 999, stored and
  // deflated ones among them.
  for (int i = 0; i < kMembers; i += 37) {
    SCOPED_TRACE(i);
    // Exactly one, since the search goes by whole words: zipword37 must not find zipword370 as
    // well.
    ASSERT_EQ(Found("zipword" + std::to_string(i)), 1);
    std::string path;
    const std::string text = OpenFirst(&path);
    // The index folder part is stored upper-cased; the member name as listed.
    const std::string tail = "\\docs\\archive.zip (NOTES\\M" + std::to_string(i) + ".TXT)";
    EXPECT_TRUE(path.ends_with(tail)) << path;
    EXPECT_NE(text.find("zipword" + std::to_string(i)), std::string::npos) << text;
  }
}

TEST_F(ContainerDocumentsTest, EveryCompiledHelpPageIsIndexedAndOpens) {
  if (!test::HaveChmCompiler()) GTEST_SKIP() << "no chmcmd";
  // Several reading threads, whatever the machine: the pages are tried in a
  // helper process, which must not depend on the locks they hold.
  struct FourReaders {
    // Tied to the life of an object, so the variable is removed even when an ASSERT leaves the
    // test early.
    FourReaders() { setenv("KELM_THREADS", "4", 1); }
    ~FourReaders() { unsetenv("KELM_THREADS"); }
  } four_readers;
  // Two real pages and two entries that must not become documents: a file that is no page, and a
  // page in a folder whose name begins with #.
  ASSERT_TRUE(test::MakeChm(docs_, "guide.chm",
                            {{"html/intro.htm", "<html><body>The chmintro ferry <a href=more.htm>more</a></body></html>"},
                             {"html/more.htm", "<html><body>The chmmore ferry timetable</body></html>"},
                             {"notes.txt", "chmnotes are no page"},
                             {"#extra/x.htm", "<p>chmhidden ferry</p>"}}));
  test::WriteFile(docs_ + "/plain.txt", "a plain ferry letter outside the help file\r\n");
  // Attached to a message, its pages would name a copy gone by the time they
  // are opened: they are not listed.
  test::WriteFile(docs_ + "/note.msg",
                  test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "Help attached"}}, "__substg1.0_",
                                    {{"GUIDE.CHM", "guide.chm", test::ReadFile(docs_ + "/guide.chm")}}));
  // Without an HTML format the pages are not listed.
  Create("Version 6\r\nFORMATS ASCII CHM\r\nAUTO docs\\*.*\r\n");
  EXPECT_EQ(Found("chmintro"), 0);
  // The first index has to be closed before another one is created in the same folder.
  Close_Database(err_);
  Create("Version 6\r\nFORMATS ASCII HTML CHM MSG\r\nAUTO docs\\*.*\r\n");
  // The two pages and the plain file. A higher count would mean that the hidden page or the pages
  // of the attached copy were listed too.
  EXPECT_EQ(Found("ferry"), 3);
  // The message itself is still a document, even though the pages of its attachment are not.
  EXPECT_EQ(Found("attached"), 1);
  EXPECT_EQ(Found("chmnotes"), 0);
  EXPECT_EQ(Found("chmhidden"), 0);
  for (const auto& [word, page] : {std::pair{"chmintro", "html/intro.htm"}, std::pair{"chmmore", "html/more.htm"}}) {
    SCOPED_TRACE(word);
    ASSERT_EQ(Found(word), 1);
    std::string path;
    const std::string text = OpenFirst(&path);
    EXPECT_TRUE(path.ends_with(std::string("\\docs\\guide.chm (") + page + ")")) << path;
    EXPECT_NE(text.find(word), std::string::npos) << text;
  }
}

TEST_F(ContainerDocumentsTest, ZipMembersTakeTheRulesFormat) {
  test::ZipWriter w;
  w.Add(test::ZipEntry("a.txt", "alpha harbour\r\n", 8));
  w.Add(test::ZipEntry("b.dat", "bravo harbour\r\n", 0));
  test::WriteFile(docs_ + "/set.zip", w.Build());
  // Without the archive format its members are not listed: the archive is
  // reported, and as it was all there was, nothing could be indexed.
  test::WriteFile(idx_ + "/KELM.CFG", "Version 6\r\nFORMATS ASCII\r\nASCII docs\\*.ZIP\r\n");
  // Runs the command directly instead of through Create, because this run is meant to be refused
  // and its report is what the test looks at.
  const std::string refused = Zud("CREATE");
  EXPECT_NE(refused.find("Nothing could be indexed"), std::string::npos) << refused;
  EXPECT_NE(refused.find("ZIP archives are not among the formats of the index"), std::string::npos) << refused;
  // The rule names ASCII for the archive, and the members inherit it: b.dat is read as text
  // although its extension says nothing. ZIP in the FORMATS line is needed as well, to let the
  // archive be opened.
  Create("Version 6\r\nFORMATS ASCII ZIP\r\nASCII docs\\*.ZIP\r\n");
  EXPECT_EQ(Found("harbour"), 2);
  EXPECT_EQ(Found("bravo"), 1);
}

TEST_F(ContainerDocumentsTest, OfficeFilesMessagesAndBindersAreIndexedUnderTheirFormats) {
  // The first seven characters are "office/", so the files land directly in the document folder.
  for (const char* f : {"office/report.doc", "office/slides.ppt", "office/book97.xls", "office/book95.xls"})
    test::WriteFile(docs_ + "/" + std::string(f).substr(7), Fixture(f));
  test::ZipWriter zip;
  zip.Add(test::ZipEntry("inner.txt", "a zippedword inside an attached archive\r\n", 8));
  // An attachment has a short name, a long name and its bytes. The short name is used when there
  // is one; the long one stands in when it is empty, with its parentheses turned into blanks,
  // because parentheses enclose the member name in a document path.
  test::WriteFile(docs_ + "/note.msg",
                  test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0C1A001E", "Ann Sender"}, {"0E04001E", "Bob"},
                                     {"0037001E", "Harbour dredging plan"}, {"1000001E", "The msgbodyword\r\nplan."}},
                                    "__substg1.0_",
                                    {{"", "notes (v2).txt", "an attachedword in notes\r\n"},
                                     {"LETTER~1.DOC", "letter (final).doc", Fixture("ole/letter.doc")},
                                     {"PACK.ZIP", "", zip.Build()}}));
  // The "Binder" stream marks the file as a binder, and the numbered storages are its sections.
  // Section 2 is a whole workbook packed in as a storage, and "Other" is no section, so its word
  // must not be found.
  std::vector<test::CfbNode> binder{test::CfbFile("Binder", std::string(64, '\0')),
                                    test::CfbStorage("1", {test::CfbFile("Text_Content", "a binderslide text\r")}),
                                    test::CfbStorage("2", Elements("office/book95.xls")),
                                    test::CfbStorage("Other", {test::CfbFile("Text_Content", "notasection\r")})};
  test::WriteFile(docs_ + "/pack.obd", test::MakeCompoundTree(binder));
  Create("Version 6\r\nFORMATS ASCII WINWORD POWERPOINT EXCEL MSG ZIP\r\nAUTO docs\\*.*\r\n");
  // The format is the number under which the first result is indexed, such as 2 for ASCII and 25
  // for a Word document. A null path tail stands for a path that the row does not spell out.
  struct Row {
    const char* query;
    int32_t documents;
    const char* path_tail;  // of the first result
    int16_t format;
  } rows[] = {
      {"eastern", 1, "\\docs\\report.doc", 25},
      {"crossings", 1, "\\docs\\slides.ppt", 47},
      {"bollards", 3, nullptr, 52},
      {"dredging AND msgbodyword", 1, "\\docs\\note.msg", 54},
      {"attachedword", 1, "\\docs\\note.msg (NOTES  V2 .TXT)   [__attach_version1.0_#00000000]", 2},
      {"tickets", 1, "\\docs\\note.msg (LETTER~1.DOC)   [__attach_version1.0_#00000001]", 25},
      {"zippedword", 1, nullptr, 2},
      {"binderslide", 1, "\\docs\\pack.obd (1)", 47},
      {"notasection", 0, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    ASSERT_EQ(Found(row.query), row.documents);
    // Without a result there is no first document to look at.
    if (row.documents == 0) continue;
    ExpectFirst(row.format, row.path_tail);
  }
  std::string path;
  // Searched again because the last row of the table found nothing, and OpenFirst needs a result
  // to open.
  Found("zippedword");
  EXPECT_NE(OpenFirst(&path).find("zippedword"), std::string::npos);
  // Two containers deep: the brackets name the attachment's storage in the message and the last
  // parentheses the member of the archive in it.
  EXPECT_TRUE(path.ends_with("[__attach_version1.0_#00000002] (INNER.TXT)")) << path;
}

TEST_F(ContainerDocumentsTest, OfficeAttachmentsOfAMailMessageAreFoundByTheirWords) {
  std::string mail = "From: ann@example.org\nSubject: papers\nMIME-Version: 1.0\n"
                     "Content-Type: multipart/mixed; boundary=XX\n\n--XX\nContent-Type: text/plain\n\nsee attached\n";
  // A message with an attachment of its own, to be attached to the mail below.
  const std::string note =
      test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "forwardedsubject"}}, "__substg1.0_",
                        {{"IN.TXT", "", "nestedword\r\n"}});
  const struct {
    std::string bytes;
    const char* name;
  } parts[] = {{Fixture("office/report.doc"), "report.doc"}, {Fixture("office/slides.ppt"), "slides.ppt"},
               {Fixture("office/book97.xls"), "book.xls"}, {Fixture("ole/letter.doc"), "letter.doc"},
               {note, "note.msg"}};
  for (const auto& part : parts) {
    mail += "--XX\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
            "Content-Disposition: attachment; filename=" + std::string(part.name) + "\n\n";
    const std::string encoded = Base64(part.bytes);
    // Mail allows 76 characters to a line of base64, so the text is broken up accordingly.
    for (size_t i = 0; i < encoded.size(); i += 76) mail += encoded.substr(i, 76) + "\n";
  }
  // The two dashes at the end mark the last boundary; without them the mail would look cut off.
  mail += "--XX--\n";
  test::WriteFile(docs_ + "/papers.eml", mail);
  Create("Version 6\r\nFORMATS ASCII WINWORD POWERPOINT EXCEL MSG EML ZIP\r\nAUTO docs\\*.*\r\n");
  // One word for each attachment, together with the name given to it in the mail, which differs
  // from the fixture's name for the workbook.
  for (const auto& [word, name] : {std::pair{"eastern", "report.doc"}, std::pair{"crossings", "slides.ppt"},
                                   std::pair{"bollards", "book.xls"}, std::pair{"tickets", "letter.doc"},
                                   std::pair{"forwardedsubject", "note.msg"}}) {
    SCOPED_TRACE(word);
    ASSERT_EQ(Found(word), 1);
    std::string path;
    std::string text = OpenFirst(&path);
    // The search ignores case but find does not, so the text is lowered before the comparison. The
    // detour through unsigned char is needed because tolower is undefined for negative values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(text.find(word), std::string::npos) << text;
    EXPECT_NE(path.find(std::string("papers.eml (") + name + ")"), std::string::npos) << path;
  }
  // The attached message is one document: its own attachment would be named
  // after a copy that is gone.
  EXPECT_EQ(Found("nestedword"), 0);
}

TEST_F(ContainerDocumentsTest, AMessageAttachedToAMessageIsOneDocument) {
  // The inner message carries an attachment too, whose word must not be found: the walk stops at
  // the first attached message.
  const std::string inner =
      test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "innersubject"}, {"1000001E", "innerbody"}},
                        "__substg1.0_", {{"DEEP.TXT", "", "deepword\r\n"}});
  test::WriteFile(docs_ + "/outer.msg",
                  test::MakeMsgFile({{"001A001E", "IPM.Note"}, {"0037001E", "outersubject"}}, "__substg1.0_",
                                    {{"INNER.MSG", "", inner}}));
  // Not a mail note, and a binder without its "Binder" element: neither is
  // walked, and neither is a document.
  test::WriteFile(docs_ + "/invite.msg",
                  test::MakeMsgFile({{"001A001E", "IPM.Schedule.Meeting.Request"}, {"0037001E", "meetingword"}},
                                    "__substg1.0_", {{"AGENDA.TXT", "", "agendaword\r\n"}}));
  test::WriteFile(docs_ + "/loose.obd",
                  test::MakeCompoundTree({test::CfbStorage("1", {test::CfbFile("Text_Content", "looseword\r")})}));
  Create("Version 6\r\nFORMATS ASCII POWERPOINT MSG\r\nAUTO docs\\*.*\r\n");
  EXPECT_EQ(Found("outersubject"), 1);
  // Both words in one query, so the subject and the body have to be in the same document.
  ASSERT_EQ(Found("innersubject AND innerbody"), 1);
  std::string path;
  EXPECT_NE(OpenFirst(&path).find("innerbody"), std::string::npos);
  EXPECT_TRUE(path.ends_with("outer.msg (INNER.MSG)   [__attach_version1.0_#00000000]")) << path;
  EXPECT_EQ(Found("deepword"), 0);
  EXPECT_EQ(Found("meetingword"), 0);
  EXPECT_EQ(Found("agendaword"), 0);
  EXPECT_EQ(Found("looseword"), 0);
}

TEST_F(ContainerDocumentsTest, XmlRecordsAndMp3TagsAreIndexedUnderTheAutomaticRule) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<people>\n  <person id=\"7\"><name>Ann Lee</name><city>Oslo</city></person>\n"
      "  <person><name>Bo</name><city>Bergen</city></person>\n</people>\n";
  test::WriteFile(docs_ + "/people.xml", xml);
  std::string tag = "TAG";
  // The fields of an ID3v1 tag have fixed widths: with "TAG" in front and the genre byte behind, 3
  // + 30 + 30 + 30 + 4 + 30 + 1 makes the 128 bytes it must have.
  const std::pair<const char*, size_t> fields[] = {{"Harbour Lights", 30}, {"Ann Lee", 30}, {"Quayside", 30}, {"1999", 4}, {"fine", 30}};
  for (const auto& [field, width] : fields) {
    std::string f(field);
    // Fills the field up with zero bytes; a shorter one would move all the fields after it.
    f.resize(width, '\0');
    tag += f;
  }
  tag += '\x11';  // genre 17
  // The tag has to be the very end of the file, since readers look for it in the last 128 bytes.
  test::WriteFile(docs_ + "/NightSong.mp3", "\xFF\xFB\x90\x44" + std::string(400, '\x55') + tag);
  Create("Version 6\r\nFORMATS ASCII XML MP3\r\nAUTO docs\\*.*\r\n");
  // Each person is a document of its own, named by its start tag's position.
  EXPECT_EQ(Found("bergen"), 1);
  std::string path;
  std::string text = OpenFirst(&path);
  // The position is taken from the text itself, so it stays right when the sample changes. The
  // first person has an attribute in its start tag, so this finds the second.
  EXPECT_TRUE(path.ends_with("\\docs\\people.xml (" + std::to_string(xml.find("<person><name>Bo")) + ")")) << path;
  EXPECT_NE(text.find("city: Bergen"), std::string::npos) << text;
  EXPECT_EQ(Found("oslo"), 1);
  // Ann Lee is a person in the XML file and the artist in the MP3 tag.
  EXPECT_EQ(Found("lee"), 2);
  // The MP3 file: its readable name and its tag's fields.
  EXPECT_EQ(Found("quayside"), 1);
  // The word stands nowhere in the file; it comes from the genre number, so finding it proves that
  // the number was turned into its name.
  EXPECT_EQ(Found("rock"), 1);
  text = OpenFirst(&path);
  EXPECT_TRUE(path.ends_with("NightSong.mp3")) << path;
  // The file name is split where a small letter meets a capital, so NightSong can be found by
  // either word.
  EXPECT_NE(text.find("MP3: Night Song.mp3"), std::string::npos) << text;
  EXPECT_NE(text.find("Genre: Rock"), std::string::npos) << text;
}

// Documents read by the readers of their own formats: a rich-text file made
// by LibreOffice, a CompuServe mail message (converted into a text file at
// open) and, with annotation indexing, the notes of an annotation file.
TEST_F(ContainerDocumentsTest, RichTextCompuServeAndAnnotationFilesAreFoundByTheirWords) {
  test::WriteFile(docs_ + "/notes.rtf", Fixture("office/notes.rtf"));
  // A string field as the mail file has it: one byte for the length, then the text, without a
  // terminator. An empty string is therefore a single zero byte.
  const auto str = [](const std::string& t) { return std::string(1, static_cast<char>(t.size())) + t; };
  // The braces make a string of six byte values, not of digits.
  const std::string date{9, 5, 13, 7, 3, 26};
  // Put together piece by piece, as the fields follow one another without separators: one byte too
  // many or too few would shift all that comes after. Pieces that hold zero bytes are given their
  // length, because a plain literal would end at the first zero.
  std::string mail = std::string("VIS000\x1Axy\x01", 10) + date + std::string(10, '\0') + str("harbourdues") +
                     str("Cy Fox") + str("7000,1") + str("") + "zz" + date + date + str("") + str("") + str("") +
                     std::string("\x01\x00", 2) + str("Ann Lee") + str("7001,1") + std::string(4, '\0') +
                     "\x01\x02The quayside dues rise in May.";
  test::WriteFile(docs_ + "/dues.vis", mail);
  test::WriteFile(docs_ + "/plain.txt", "a plain ledger\r\n");
  // Holds a NOTE with a line of text and a QUERY with a word of its own; the two words tell below
  // which kind of entry is indexed.
  test::WriteFile(docs_ + "/plain.ANN",
                  "KELM Document Annotation File\r\n1 1 NOTE 1\r\nzanzibar budget\r\n\r\n1 1 QUERY quokka\r\n\r\n");
  // Without the ANNOTATIONINDEXING line the notes would not be part of the index.
  Create("Version 6\r\nFORMATS ASCII RTF COMPUSERVE\r\nANNOTATIONINDEXING\r\nAUTO docs\\*.*\r\n");
  struct Row {
    const char* query;
    const char* path_tail;
    int16_t format;
    // Taken from the opened document and not from the query, so it also shows how the reader lays
    // out the text, such as the "To:" line built from the name and the number in the mail file.
    const char* text;  // in the document's lines
  } rows[] = {
      {"paraffin AND northern", "\\docs\\notes.rtf", 20, "Keeper notes for the winter"},
      {"quayside AND harbourdues", "\\docs\\dues.vis", 43, "To: Ann Lee, 7001,1"},
      {"zanzibar", "\\docs\\plain.ANN", 44, "zanzibar budget"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    ASSERT_EQ(Found(row.query), 1);
    ExpectFirst(row.format, row.path_tail);
    std::string path;
    EXPECT_NE(OpenFirst(&path).find(row.text), std::string::npos);
  }
  // Only the notes of an annotation file are its text; a file's words stay
  // its own.
  EXPECT_EQ(Found("quokka"), 0);
  // The annotation file next to plain.txt neither hides that file nor repeats its words.
  EXPECT_EQ(Found("ledger"), 1);
  EXPECT_EQ(Found("metadataonly"), 0);
}

}  // namespace
