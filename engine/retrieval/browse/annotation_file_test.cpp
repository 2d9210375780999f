#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/strings/string_utils.h"
#include "engine/retrieval/browse/annotations.h"

namespace kelm {
namespace {

constexpr char kBase[] = "C:\\DOCS\\REPORT";

AnnoState Parse(const std::string& text, bool expect_ok = true, std::string* bad = nullptr) {
  AnnoState s;
  s.base = kBase;
  std::string line;
  EXPECT_EQ(Anno_Parse_File(text, s, &line), expect_ok) << line;
  if (bad) *bad = line;
  return s;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TEST(AnnotationFile, NotesPicturesAndLinksReadBack) {
  const std::string file =
      "KELM Document Annotation File\r\n"
      "12 3 NOTE 3\r\nfirst line\r\n  second, indented\r\n\r\n\r\n"
      "1 1 GRAPHIC PIC.TIF\r\nIcon camera\r\n\r\n"
      "4 0 GRAPHIC D:\\ELSEWHERE\\X.BMP\r\n\r\n"
      "5 2 HYPER C:\\DOCS\\OTHER.TXT\r\n\r\n"
      "6 0 QUERY cat AND dog\r\n\r\n"
      "7 9 DDA the source\r\n    DATA\\SRC.DB\r\n    p=1\r\n\r\n";
  AnnoState s = Parse(file);
  ASSERT_EQ(s.entries.size(), 6u);
  EXPECT_EQ(s.entries[0].line, 12);
  EXPECT_EQ(s.entries[0].column, 3);
  EXPECT_EQ(s.entries[0].kind, kAnnoNote);
  EXPECT_EQ(Anno_Get_Text(s, s.entries[0]), "first line\r  second, indented\r\r");
  // A picture in the annotation file's folder is read as a full path there.
  EXPECT_EQ(Anno_Body_Text(s.entries[1], kAnnoBodyTarget, kAnnoTargetMax).view(), "C:\\DOCS\\PIC.TIF");
  EXPECT_EQ(Anno_Body_Text(s.entries[1], kAnnoBodyIcon, kAnnoIconMax).view(), "camera");
  EXPECT_EQ(Anno_Body_Text(s.entries[2], kAnnoBodyTarget, kAnnoTargetMax).view(), "D:\\ELSEWHERE\\X.BMP");
  EXPECT_EQ(s.entries[4].kind, kAnnoQuery);
  EXPECT_EQ(Anno_Body_Text(s.entries[4], kAnnoBodyTarget, kAnnoTargetMax).view(), "cat AND dog");
  EXPECT_EQ(Anno_Body_Text(s.entries[5], kAnnoBodyDdaPath, kAnnoDdaMax).view(), "C:\\DOCS\\DATA\\SRC.DB");
  EXPECT_EQ(Anno_Body_Text(s.entries[5], kAnnoBodyDdaParam, kAnnoDdaMax).view(), "p=1");

  // The written form: relative paths in the folder, CR LF, an empty line
  // after each entry; reading it back gives the same file again.
  const std::string written = Joined(Anno_File_Lines(s));
  EXPECT_EQ(written,
            "KELM Document Annotation File\r\n"
            "12 3 NOTE 3\r\nfirst line\r\n  second, indented\r\n\r\n\r\n"
            "1 1 GRAPHIC PIC.TIF\r\nIcon camera\r\n\r\n"
            "4 0 GRAPHIC D:\\ELSEWHERE\\X.BMP\r\n\r\n"
            "5 2 HYPER C:\\DOCS\\OTHER.TXT\r\n\r\n"
            "6 0 QUERY cat AND dog\r\n\r\n"
            "7 9 DDA the source\r\n    DATA\\SRC.DB\r\n    p=1\r\n\r\n");
  EXPECT_EQ(Joined(Anno_File_Lines(Parse(written))), written);
}

// A picture's whole path of up to 255 characters after its head makes a
// line longer than is read: it is written as it reads back.
TEST(AnnotationFile, ALineLongerThanIsReadIsWrittenCut) {
  AnnoState s = Parse("KELM Document Annotation File\r\n1 19999999 GRAPHIC PIC.TIF\r\n\r\n");
  ASSERT_EQ(s.entries.size(), 1u);
  Anno_Set_Body_Text(s.entries[0], kAnnoBodyTarget, kAnnoTargetMax, "D:\\" + std::string(232, 'P') + " Q.TIF");
  const std::vector<std::string> lines = Anno_File_Lines(s);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines[1].size(), 255u);
  EXPECT_NE(lines[1].back(), ' ');
  const std::string written = Joined(lines);
  EXPECT_EQ(Joined(Anno_File_Lines(Parse(written))), written);
}

TEST(AnnotationFile, WhatLoadsNothingOrStops) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    size_t entries;
  } cases[] = {
      {"header in another case", "KELM document annotation file\r\n1 1 QUERY x\r\n", true, 0},
      {"no header", "1 1 QUERY x\r\n", true, 0},
      {"empty", "", true, 0},
      {"unknown kind stops the reading", "KELM Document Annotation File\r\n1 1 QUERY x\r\n2 2 SOUND y\r\n3 3 QUERY z\r\n",
       false, 1},
      {"unreadable numbers", "KELM Document Annotation File\r\none 1 QUERY x\r\n", false, 0},
      {"a truncated entry line", "KELM Document Annotation File\r\n1 1\r\n", false, 0},
      {"a note that claims more lines than there are", "KELM Document Annotation File\r\n1 1 NOTE 99\r\nonly\r\n", true, 1},
      {"a note count that is no number reads 5 lines",
       "KELM Document Annotation File\r\n1 1 NOTE x\r\n1\r\n2\r\n3\r\n4\r\n5\r\n2 2 QUERY q\r\n", true, 2},
      {"an icon before any entry", "KELM Document Annotation File\r\nICON x\r\n", true, 0},
  };
  for (const Case& c : cases) {
    std::string bad;
    const AnnoState s = Parse(c.text, c.ok, &bad);
    EXPECT_EQ(s.entries.size(), c.entries) << c.what;
  }
  std::string bad;
  Parse("KELM Document Annotation File\r\n2 2 SOUND y\r\n", false, &bad);
  EXPECT_EQ(bad, "2 2 SOUND y");
}

TEST(AnnotationFile, DeletedEntriesAreNotWritten) {
  AnnoState s = Parse("KELM Document Annotation File\r\n1 1 QUERY x\r\n2 2 HYPER y\r\n");
  s.entries[0].kind = kAnnoDeleted;
  EXPECT_EQ(Joined(Anno_File_Lines(s)), "KELM Document Annotation File\r\n2 2 HYPER y\r\n\r\n");
  s.entries[1].kind = kAnnoDeleted;
  EXPECT_TRUE(Anno_File_Lines(s).empty());  // the file is deleted
}

TEST(AnnotationFile, NoteTextsStayWithinTheirPages) {
  AnnoState s;
  TAnnoEntry e;
  // LF is dropped; a note gets its final CR when written.
  EXPECT_TRUE(Anno_Set_Text(s, e, "one\r\ntwo"));
  EXPECT_EQ(Anno_Get_Text(s, e), "one\rtwo");
  s.base = kBase;
  s.entries.push_back(e);
  EXPECT_EQ(Joined(Anno_File_Lines(s)), "KELM Document Annotation File\r\n0 0 NOTE 2\r\none\r\ntwo\r\n\r\n");
  // 32768 characters at most, on 16 pages.
  const std::string big(40000, 'x');
  EXPECT_FALSE(Anno_Set_Text(s, e, big));
  EXPECT_EQ(Anno_Get_Text(s, e).size(), 32768u);
  // Page numbers a caller made up read nothing from outside the store.
  TAnnoEntry forged;
  forged.body[kAnnoBodyTextLength] = 0xFF;
  forged.body[kAnnoBodyTextLength + 1] = 0xFF;
  forged.body[kAnnoBodyTextPages] = 0xFF;
  forged.body[kAnnoBodyPageNumbers] = 0xFF;
  forged.body[kAnnoBodyPageNumbers + 1] = 0xFF;
  EXPECT_EQ(Anno_Get_Text(s, forged), "");
  // Caller texts never start a line of their own in the file.
  TAnnoEntry q;
  q.kind = kAnnoQuery;
  Anno_Set_Body_Text(q, kAnnoBodyTarget, kAnnoTargetMax, "x\r\n1 1 QUERY injected");
  AnnoState t;
  t.base = kBase;
  t.entries.push_back(q);
  EXPECT_EQ(Anno_File_Lines(t).size(), 3u);
}

TEST(AnnotationFile, RelativePaths) {
  EXPECT_EQ(Anno_Make_Relative_Path("c:\\docs\\pic.tif", "C:\\DOCS\\").view(), "PIC.TIF");
  EXPECT_EQ(Anno_Make_Relative_Path("C:\\OTHER\\PIC.TIF", "C:\\DOCS\\").view(), "C:\\OTHER\\PIC.TIF");
  EXPECT_EQ(Anno_Make_Relative_Path("C:\\DOCS\\" + std::string(120, 'A'), "C:\\DOCS\\").size(), 99u);
  // A rest that would read back as another path keeps the path whole: its
  // leading blank is trimmed when read, and a rest whose second character
  // is a colon or a backslash (a folder of one letter) reads as a whole path.
  for (const char* path : {"C:\\DOCS\\ CAM", "C:\\DOCS\\A\\PIC.TIF", "C:\\DOCS\\A:B"}) {
    const ShortString rel = Anno_Make_Relative_Path(path, "C:\\DOCS\\");
    EXPECT_EQ(rel.view(), path);
    EXPECT_EQ(Anno_Make_Full_Path(Str_Trim(rel.view()).view(), "C:\\DOCS\\").view(), path);
  }
  EXPECT_EQ(Anno_Make_Full_Path("PIC.TIF", "C:\\DOCS\\").view(), "C:\\DOCS\\PIC.TIF");
  EXPECT_EQ(Anno_Make_Full_Path("\\\\SERVER\\X.TIF", "C:\\DOCS\\").view(), "\\\\SERVER\\X.TIF");
}

}  // namespace
}  // namespace kelm
