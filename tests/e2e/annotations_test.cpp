// Annotations through the shared engine: the .ANN file beside a found
// document loaded, read, edited, written back and dropped when the document
// closes; its companion image; the document an annotation file belongs to,
// also when the note's words are what a find hits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelm632.h"
#include "tests/e2e/host_session.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;

// Each entry starts with line, column and kind. For NOTE the number is how many text lines follow,
// here 3; for GRAPHIC the rest of the line is the file name. A blank line ends the entry.
constexpr char kAnn[] =
    "KELM Document Annotation File\r\n"
    "2 5 NOTE 3\r\nfirst line\r\nsecond line\r\nthird line\r\n\r\n"
    "1 1 GRAPHIC REPORT.TIF\r\n\r\n";

// Opens an index of two documents that both contain "alpha" and then puts an annotation file and
// an image beside report.txt only, so plain.txt serves as the case without annotations. Tests get
// a handle from Open and work on entries through it; dir_ is the index folder, and page_ holds the
// last index page that was not empty.
class AnnotationExports : public kelm::e2e::HostSession {
 protected:
  void SetUp() override {
    HostSession::SetUp();
    dir_ = Open_Index({{"report.txt", "alpha words\nmore words\n"}, {"plain.txt", "alpha beta\n"}}, "anno");
    kelm::test::WriteFile(dir_ + "/report.ANN", kAnn);
    kelm::test::WriteFile(dir_ + "/report.tif", "II*");
  }
  // Opens the found document whose file name is `name`; its handle.
  int16_t Open(const std::string& name) {
    TQRB qrb{};
    Perform_Find("alpha", 0, 0, &qrb, err_);
    EXPECT_EQ(Err(), "");
    // Records are matched by file name rather than by a fixed number, so the tests do not depend
    // on the order of the result list.
    for (int32_t n = 1; n <= qrb.documents; ++n) {
      TDocumentSummary s;
      Get_Document_Record(n, &s, err_);
      if (Text(s.location, sizeof s.location).find(name) == std::string::npos) continue;
      int32_t lines = 0;
      int16_t format = 0;
      char path[KELM_TEXT_BUFFER_SIZE] = "";
      const int16_t h = Open_Document(n, 0, &lines, &format, path, err_);
      EXPECT_GT(h, 1) << Err();
      return h;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
  }
  int16_t Count(int16_t h, std::string* image = nullptr) {
    // The outputs start with values the call should replace, so an untouched one shows up. The
    // page has room for 10200 / 12 = 850 positions.
    int16_t count = -1;
    std::vector<unsigned char> page(10200, 0xEE);
    char img[KELM_TEXT_BUFFER_SIZE] = "x";
    Get_Annotation_Index_Page(h, &count, page.data(), img, err_);
    if (image) *image = img;
    // With no entries page_ keeps what an earlier call left, so look at it only after a positive
    // count.
    if (count > 0) page_.assign(page.begin(), page.begin() + 12 * count);
    return count;
  }
  TAnnotationEntry Entry(int16_t h, int16_t n) {
    TAnnotationEntry e;
    std::memset(&e, 0, sizeof e);
    Get_Annotation_Entry(h, n, &e, err_);
    return e;
  }
  // Reads a number from the entry's bytes by copying, which needs no alignment. Line is at 0,
  // column at 4 and kind at 8; the body starts at 12.
  static int32_t I32(const TAnnotationEntry& e, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, e.bytes + at, 4);
    return v;
  }
  // A length-prefixed text of the body.
  static std::string Body(const TAnnotationEntry& e, size_t at) {
    // For at = 128 the length byte is at 12 + 128 = 140 and the text starts at 141.
    return std::string(reinterpret_cast<const char*>(e.bytes + 12 + at + 1), e.bytes[12 + at]);
  }
  std::string Note(const TAnnotationEntry& e) {
    std::vector<char> buf(65538, 'z');
    Get_Annotation_Entry_Text(&e, buf.data(), err_);
    EXPECT_EQ(buf[0], 'z');  // the first byte is the caller's
    return std::string(buf.data() + 1);
  }
  std::string File() { return kelm::test::ReadFile(dir_ + "/report.ANN"); }

  std::string dir_;
  std::vector<unsigned char> page_;
};

TEST_F(AnnotationExports, LoadedReadEditedAndWrittenBack) {
  const int16_t h = Open("report.txt");
  std::string image;
  ASSERT_EQ(Count(h, &image), 2);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::e2e::Upper(image), kelm::e2e::Upper(WinPath(dir_) + "report.TIF"));
  // The index page holds the positions, 12 bytes each.
  int32_t line = 0, kind = 0;
  std::memcpy(&line, page_.data(), 4);
  // The second position starts at byte 12 and its kind is 8 bytes further, at 20; GRAPHIC reads as
  // 1.
  std::memcpy(&kind, page_.data() + 12 + 8, 4);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(kind, 1);

  const TAnnotationEntry note = Entry(h, 1);
  EXPECT_EQ(I32(note, 4), 5);
  EXPECT_EQ(Note(note), "first line\r\nsecond line\r\nthird line\r\n");
  const TAnnotationEntry pic = Entry(h, 2);
  // The file names the image without a folder; the loaded entry carries the document's folder in
  // front, and writing back leaves it out again.
  EXPECT_EQ(kelm::e2e::Upper(Body(pic, 128)), kelm::e2e::Upper(WinPath(dir_) + "REPORT.TIF"));

  char path[KELM_TEXT_BUFFER_SIZE] = "";
  EXPECT_EQ(Get_Annotations_Changed_Status(h, path, err_), 0);
  EXPECT_EQ(kelm::e2e::Upper(Text(path)), kelm::e2e::Upper(WinPath(dir_) + "report.ANN"));

  // A new query entry, appended.
  TAnnotationEntry q = pic;
  const int32_t query_kind = 3;
  std::memcpy(q.bytes + 8, &query_kind, 4);
  const char query[] = "alpha AND beta";
  q.bytes[12 + 128] = static_cast<unsigned char>(std::strlen(query));
  std::memcpy(q.bytes + 12 + 129, query, std::strlen(query));
  // Number 0 appends; a number from 1 up to the count replaces that entry.
  Set_Annotation_Entry(h, 0, &q, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(Get_Annotations_Changed_Status(h, path, err_), -1);
  // The note's text replaced: LF dropped, the pages taken anew.
  TAnnotationEntry n1 = note;
  // This fills the local copy; the document's entry changes only with the Set_Annotation_Entry
  // call after it. The count in the file follows the new text, from NOTE 3 to NOTE 2.
  Set_Annotation_Entry_Text(&n1, "one\r\ntwo\r\n", err_);
  Set_Annotation_Entry(h, 1, &n1, err_);
  EXPECT_EQ(Note(Entry(h, 1)), "one\r\ntwo\r\n");
  Write_Back_Annotations(h, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(File(),
            "KELM Document Annotation File\r\n"
            "2 5 NOTE 2\r\none\r\ntwo\r\n\r\n"
            "1 1 GRAPHIC REPORT.TIF\r\n\r\n"
            "1 1 QUERY alpha AND beta\r\n\r\n");
  // Written back: nothing loaded until the document is opened again.
  EXPECT_EQ(Count(h), 0);
  Close_Document(h, err_);
  const int16_t again = Open("report.txt");
  EXPECT_EQ(Count(again), 3);
  Close_Document(again, err_);
}

TEST_F(AnnotationExports, ANewNoteMakesTheFile) {
  const int16_t h = Open("plain.txt");
  EXPECT_EQ(Count(h), 0);
  TAnnotationEntry e;
  // The zeroed kind makes this a note, so only the position and the text have to be set.
  std::memset(&e, 0, sizeof e);
  const int32_t line = 1, column = 1;
  std::memcpy(e.bytes, &line, 4);
  std::memcpy(e.bytes + 4, &column, 4);
  // Two line breaks make three lines. The last one has no break of its own but is counted and gets
  // one in the file.
  Set_Annotation_Entry_Text(&e, "a note\r\nof three\r\nlines", err_);
  Set_Annotation_Entry(h, 0, &e, err_);
  Write_Back_Annotations(h, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::test::ReadFile(dir_ + "/plain.ANN"),
            "KELM Document Annotation File\r\n1 1 NOTE 3\r\na note\r\nof three\r\nlines\r\n\r\n");
  Close_Document(h, err_);
}

TEST_F(AnnotationExports, DeletingEveryEntryDeletesTheFile) {
  const int16_t h = Open("report.txt");
  ASSERT_EQ(Count(h), 2);
  for (int16_t n = 1; n <= 2; ++n) {
    TAnnotationEntry e = Entry(h, n);
    // Kind 6 marks an entry as deleted. The first entry's mark does not renumber the second, so
    // the loop can go straight on to 2; the file goes when the entries are written back.
    const int32_t deleted = 6;
    std::memcpy(e.bytes + 8, &deleted, 4);
    Set_Annotation_Entry(h, n, &e, err_);
  }
  Write_Back_Annotations(h, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_NE(access((dir_ + "/report.ANN").c_str(), F_OK), 0);
  Close_Document(h, err_);
}

TEST_F(AnnotationExports, ClosingTheDocumentDropsUnwrittenChanges) {
  const int16_t h = Open("report.txt");
  ASSERT_EQ(Count(h), 2);
  TAnnotationEntry e = Entry(h, 2);
  // The appended copy exists only in memory, so closing without writing back must leave the file's
  // bytes and its count of 2 as they were.
  Set_Annotation_Entry(h, 0, &e, err_);
  Close_Document(h, err_);
  EXPECT_EQ(File(), kAnn);
  const int16_t again = Open("report.txt");
  EXPECT_EQ(Count(again), 2);
  // Numbers and handles outside what is open.
  for (int16_t bad : {0, 3, -1}) {
    Entry(again, bad);
    EXPECT_NE(Err().find("Invalid annotation entry number"), std::string::npos) << bad;
  }
  // With two entries loaded, 3 is the first number refused here. Number 0 would append, although
  // reading entry 0 is an error.
  Set_Annotation_Entry(again, 3, &e, err_);
  EXPECT_NE(Err().find("Invalid annotation entry number"), std::string::npos);
  Close_Document(again, err_);
  int16_t count = 7;
  // The handle was closed just above. Even on this failure the count is set, from 7 to 0.
  Get_Annotation_Index_Page(again, &count, nullptr, nullptr, err_);
  EXPECT_NE(Err().find("Invalid document handle"), std::string::npos);
  EXPECT_EQ(count, 0);
}

TEST_F(AnnotationExports, HostileFilesGiveANumberedError) {
  // One whole entry precedes the noise, so the load should keep that entry and still report an
  // error for what follows.
  std::string noise = "KELM Document Annotation File\r\n1 1 QUERY kept\r\n";
  uint32_t seed = 5;
  for (int i = 0; i < 20000; ++i) {
    // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run; the top byte
    // of each step is used.
    seed = seed * 1103515245u + 12345u;
    noise += static_cast<char>(seed >> 24);
  }
  kelm::test::WriteFile(dir_ + "/report.ANN", noise);
  const int16_t h = Open("report.txt");
  EXPECT_EQ(Count(h), 1);
  EXPECT_NE(Err().find("Invalid entry in "), std::string::npos) << Err();
  Close_Document(h, err_);
  // A note that claims a huge count, and a file cut in its middle.
  kelm::test::WriteFile(dir_ + "/report.ANN", "KELM Document Annotation File\r\n1 1 NOTE 99999999\r\nab");
  const int16_t h2 = Open("report.txt");
  EXPECT_EQ(Count(h2), 1);
  // Reading ends with the file, not at the claimed count, and the cut line is given a line break.
  EXPECT_EQ(Note(Entry(h2, 1)), "ab\r\n");
  Close_Document(h2, err_);
}

TEST_F(AnnotationExports, TheCompanionImageOfAResultRecord) {
  TQRB qrb{};
  Perform_Find("alpha", 0, 0, &qrb, err_);
  ASSERT_EQ(qrb.documents, 2);
  std::vector<std::string> images;
  // Runs one past the two results on purpose: record 3 must give an empty name and no error. The
  // "x" put in beforehand shows that the buffer was really emptied.
  for (intptr_t n = 1; n <= 3; ++n) {
    char image[256] = "x";
    // The first argument carries the record number and the second the address of the buffer that
    // receives the image path.
    intptr_t p = n, o = reinterpret_cast<intptr_t>(image);
    KELM_Multiplex(103, &p, &o, err_);
    EXPECT_EQ(Err(), "");
    images.push_back(kelm::e2e::Upper(image));
  }
  // Sorting puts the empty names first, so the comparison holds whichever record is report.txt.
  std::sort(images.begin(), images.end());
  // plain.txt has none; record 3 does not exist.
  EXPECT_EQ(images, (std::vector<std::string>{"", "", kelm::e2e::Upper(WinPath(dir_) + "report.TIF")}));
  EXPECT_EQ(File(), kAnn);  // read, never written
}

TEST_F(AnnotationExports, TheDocumentOfAnAnnotationFile) {
  char path[KELM_TEXT_BUFFER_SIZE];
  const std::string ann = WinPath(dir_) + "report.ANN";
  // The buffer is both input and output: the annotation path is replaced by the document's path,
  // or by an empty text when no document matches.
  std::snprintf(path, sizeof path, "%s", ann.c_str());
  Find_Document_For_Annotation(path, err_);
  EXPECT_EQ(Err(), "");
  EXPECT_EQ(kelm::e2e::Upper(Text(path)), kelm::e2e::Upper(WinPath(dir_) + "report.txt"));
  std::snprintf(path, sizeof path, "%s", (WinPath(dir_) + "nothing.ANN").c_str());
  Find_Document_For_Annotation(path, err_);
  EXPECT_EQ(Text(path), "");
}

// With annotation indexing the note's words are indexed in the .ANN file,
// and the host finds the document it belongs to.
TEST_F(AnnotationExports, ANotesWordsLeadToItsDocument) {
  // The fixture's index is closed first, because this test needs one built with
  // ANNOTATIONINDEXING.
  Close_Database(err_);
  const std::string dir = kelm::test::MakeTempDir("anno-index");
  kelm::test::WriteFile(dir + "/memo.ANN", "KELM Document Annotation File\r\n1 1 NOTE 1\r\nzanzibar budget\r\n\r\n");
  ASSERT_EQ(kelm::e2e::Index_Host_Files(dir, "ANNOTATIONINDEXING\r\n", "THE AND OF\r\n",
                                        {{"memo.txt", "plain words\n"}, {"memo.ANN", kelm::test::ReadFile(dir + "/memo.ANN")}}),
            "");
  Open_Database(WinPath(dir).c_str(), 0, err_);
  ASSERT_EQ(Err(), "");
  TQRB qrb{};
  Perform_Find("zanzibar", 0, 0, &qrb, err_);
  ASSERT_EQ(Err(), "");
  // Only the note contains "zanzibar", so the single result is the annotation file itself, not
  // memo.txt.
  ASSERT_EQ(qrb.documents, 1);
  TDocumentSummary s;
  Get_Document_Record(1, &s, err_);
  char path[KELM_TEXT_BUFFER_SIZE];
  std::snprintf(path, sizeof path, "%s", Text(s.location, sizeof s.location).c_str());
  // "MEMO.ANN" is 8 characters, so the last 8 of the path are compared.
  EXPECT_EQ(kelm::e2e::Upper(path).substr(std::string(path).size() - 8), "MEMO.ANN");
  Find_Document_For_Annotation(path, err_);
  EXPECT_EQ(kelm::e2e::Upper(Text(path)), kelm::e2e::Upper(WinPath(dir) + "memo.txt"));
}

}  // namespace
