#include "engine/input/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/code_pages/system_code_pages.h"
#include "engine/core/error.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/doc_slots.h"
#include "engine/input/reader_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

using test::ZipEntry;
using test::ZipWriter;

ShortString Win(const std::string& native) { return ShortString(*plat::NativeToWin(native)); }

std::string Text(size_t n, unsigned seed = 1) {
  std::string s;
  const char* words[] = {"harbour ", "ferry ", "timetable ", "pier ", "four ", "\r\n"};
  while (s.size() < n) s += words[(s.size() / 7 + seed) % 6];
  s.resize(n);
  return s;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("zip");
    Err_Set_Flag(false);  // a test before may leave it set; extractions stop on it
  }
  void TearDown() override {
    Zip_Set_Progress_Hook(nullptr);
    Zip_Close_Archive();
    Err_Set_Flag(false);
  }
  ShortString Put(const std::string& name, const std::string& bytes) {
    test::WriteFile(dir_ + "/" + name, bytes);
    return Win(dir_ + "/" + name);
  }
  ShortString Out(const std::string& name = "out.bin") const { return Win(dir_ + "/" + name); }
  bool Exists(const std::string& name) const { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
  std::string Read(const std::string& name) const { return test::ReadFile(dir_ + "/" + name); }
  // Runs a shell command in the test folder; false when it fails.
  bool Shell(const std::string& cmd) const { return std::system(("cd '" + dir_ + "' && " + cmd).c_str()) == 0; }
  std::string dir_;
};

TEST_F(ZipArchiveTest, ExtractionResults) {
  const std::string body = Text(70000);
  struct Row {
    const char* label;
    ZipEntry entry;
    int result;
  } rows[] = {
      {"stored", ZipEntry("a.txt", body, 0), kZipOk},
      {"deflated", ZipEntry("a.txt", body, 8), kZipOk},
      {"empty stored", ZipEntry("e.txt", "", 0), kZipOk},
      {"wrong CRC", ZipEntry("a.txt", body, 8).Crc(0x12345678u), kZipBadCrc},
      {"encrypted", ZipEntry("a.txt", body, 8, 1), kZipEncrypted},
      {"method 9", ZipEntry("a.txt", body, 9), kZipUnsupported},
      {"method 12", ZipEntry("a.txt", body, 12), kZipUnsupported},
      {"shrunk with a descriptor", ZipEntry("a.txt", body, 1, 8), kZipUnsupported},
      {"stored data cut short", ZipEntry("a.txt", body, 0).Cut(40000), kZipShortData},
      {"deflate data cut short", ZipEntry("a.txt", body, 8).Cut(10), kZipShortData},
      {"deflated with a descriptor", ZipEntry("a.txt", body, 8, 8), kZipOk},
      {"corrupt deflate data", ZipEntry("a.txt", body, 8).Corrupt(), kZipCorrupt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ZipWriter w;
    w.Add(row.entry);
    const ShortString zip = Put("t.zip", w.Build());
    EXPECT_EQ(Zip_Extract_Member(zip, Out(), 0), row.result);
    EXPECT_EQ(Exists("out.bin"), row.result == kZipOk);
    if (row.result == kZipOk) {
      EXPECT_EQ(Read("out.bin"), row.entry.data);
    }
    unlink((dir_ + "/out.bin").c_str());
  }
  EXPECT_EQ(Zip_Extract_Member(Put("junk.zip", "PK\x05\x06 not a header at all, no"), Out(), 0), kZipCorrupt);
  EXPECT_EQ(Zip_Extract_Member(Out("missing.zip"), Out(), 0), kZipCannotOpen);
}

TEST_F(ZipArchiveTest, BombStopsAtTheDeclaredSize) {
  // One member declaring 1 KB whose data inflate to 1 GB of zeros: a fully
  // flushed piece of 1 MB repeated, then an empty final block.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string zeros(1 << 20, '\0');
  std::string piece(deflateBound(&z, static_cast<uLong>(zeros.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(piece.data());
  z.avail_out = static_cast<uInt>(piece.size());
  ASSERT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
  piece.resize(z.total_out);
  deflateEnd(&z);
  std::string packed;
  for (int mb = 0; mb < 1024; ++mb) packed += piece;
  packed += std::string("\x03\x00", 2);
  ZipWriter w;
  w.Add(ZipEntry("bomb.txt", std::string(1024, '\0'), 8).Raw(packed));
  const ShortString zip = Put("bomb.zip", w.Build());
  EXPECT_EQ(Zip_Extract_Member(zip, Out(), 0), kZipCorrupt);
  EXPECT_FALSE(Exists("out.bin"));
  uint8_t peek[1024];
  int count = sizeof peek;
  EXPECT_EQ(Zip_Peek_Member(zip, peek, count, kZipAbortKey, 0), kZipCorrupt);
}

int g_pings = 0;
ShortString g_zip;
ShortString g_out;
int g_nested = 1;

TEST_F(ZipArchiveTest, InterruptFromThePingLeavesNoFile) {
  ZipWriter w;
  w.Add(ZipEntry("big.txt", Text(400000), 0));
  g_zip = Put("big.zip", w.Build());
  g_pings = 0;
  Zip_Set_Progress_Hook([] {
    if (++g_pings == 3) Err_Set_Flag(true);  // what Interrupt_Processing does
  });
  EXPECT_EQ(Zip_Extract_Member(g_zip, Out(), 0), kZipAborted);
  EXPECT_EQ(g_pings, 3);
  EXPECT_FALSE(Exists("out.bin"));
  Err_Set_Flag(false);

  // An extraction started from the ping while one runs is refused.
  g_out = Out("nested.bin");
  Zip_Set_Progress_Hook([] { g_nested = Zip_Extract_Member(g_zip, g_out, 0); });
  EXPECT_EQ(Zip_Extract_Member(g_zip, Out(), 0), kZipOk);
  EXPECT_EQ(g_nested, kZipBusy);
  EXPECT_FALSE(Exists("nested.bin"));
  EXPECT_EQ(Read("out.bin").size(), 400000u);
}

TEST_F(ZipArchiveTest, WalkListsEveryMember) {
  ZipWriter w;
  for (int i = 0; i < 1000; ++i) w.Add(ZipEntry("docs/m" + std::to_string(i) + ".txt", Text(50 + i % 7, i), i % 2 ? 8 : 0));
  w.comment = std::string(60000, 'c');
  // Trailing bytes after the end record: the backwards search goes past them.
  const ShortString zip = Put("many.zip", w.Build() + std::string(100 * 1024, 'j'));
  ASSERT_EQ(Zip_Open_Archive(zip), kZipOk);
  EXPECT_FALSE(Zip_Walk_Failed());
  ShortString name;
  TZipMemberInfo info;
  int n = 0;
  while (Zip_Next_Member(name, info)) {
    EXPECT_EQ(name.str(), "docs\\m" + std::to_string(n) + ".txt");
    EXPECT_EQ(info.uncompressed_size, 50u + n % 7);
    EXPECT_EQ(info.dos_time, w.dos_time);
    ++n;
  }
  EXPECT_EQ(n, 1000);
  EXPECT_FALSE(Zip_Next_Member(name, info));

  struct Bad {
    const char* label;
    std::string bytes;
    int result;
  } bad[] = {
      {"empty file", "", kZipUnreadable},
      {"no end record", Text(9000), kZipUnreadable},
      {"end record too early", std::string("PK\x05\x06", 4) + std::string(18, '\0'), kZipEndTooEarly},
      {"directory offset past the end", std::string(46, 'x') + std::string("PK\x05\x06", 4) +
                                            std::string(12, '\0') + std::string("\xff\xff\xff\x7f\0\0", 6),
       kZipUnreadable},
      {"directory without entries", std::string(46, 'x') + std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       kZipNoEntry},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.label);
    EXPECT_EQ(Zip_Open_Archive(Put("bad.zip", b.bytes)), b.result);
    EXPECT_TRUE(Zip_Walk_Failed());
    EXPECT_FALSE(Zip_Next_Member(name, info));
  }
}

TEST_F(ZipArchiveTest, DetectionSamples) {
  std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  ole += Text(3000);
  ZipWriter w;
  w.Add(ZipEntry("letter.doc", ole, 8));
  w.Add(ZipEntry("notes.txt", Text(5000), 8));
  w.Add(ZipEntry("empty.txt", "", 0));
  w.Add(ZipEntry("folder/", "", 0));
  const ShortString zip = Put("s.zip", w.Build());
  ASSERT_EQ(Zip_Open_Archive(zip), kZipOk);
  ShortString name;
  TZipMemberInfo info;
  std::vector<std::string> samples;
  while (Zip_Extract_Current_Member(name, info, Out("sample"))) {
    samples.push_back(Read("sample"));
    EXPECT_EQ(info.dos_time, w.dos_time);
  }
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0], ole);
  EXPECT_EQ(samples[1], Text(5000).substr(0, 1023));
  EXPECT_EQ(samples[2], "");
  EXPECT_EQ(samples[3], "");
  // A sample of what holds no member gives no bytes, whatever its room.
  for (const char* bytes : {"", "PK\x03\x04 cut"}) {
    uint8_t peek[1024];
    int count = sizeof peek;
    EXPECT_NE(Zip_Peek_Member(Put("bad.zip", bytes), peek, count, kZipAbortKey, 0), kZipOk);
    EXPECT_EQ(count, 0);
  }
}

TEST_F(ZipArchiveTest, OutputFoldersAndMemberPaths) {
  ZipWriter w;
  w.Add(ZipEntry("sub/deeper/x.txt", "inner", 0));
  w.Add(ZipEntry("dir/", "", 0));
  w.Add(ZipEntry("../../x", "escape", 0));
  w.Add(ZipEntry("Mixed.Txt", "case", 8));
  const ShortString zip = Put("p.zip", w.Build());
  // An output path with folders that do not exist yet: they are made.
  EXPECT_EQ(Zip_Extract_Member(zip, Out("sub/deeper/x.txt"), w.Offset(0)), kZipOk);
  EXPECT_EQ(Read("sub/deeper/x.txt"), "inner");
  // A folder entry extracted to a folder path makes the folders only.
  EXPECT_EQ(Zip_Extract_Member(zip, ShortString(Out("dir").str() + "\\"), w.Offset(1)), kZipOk);
  EXPECT_TRUE(plat::DirectoryExists(Out("dir").view()));

  // Opening a member copies it to a temporary file: the member's name never
  // becomes a path, so "../../x" lands in the engine's temporary folder.
  const std::string archive = zip.str();
  EXPECT_TRUE(Doc_Member_Copy(ShortString(archive + " (..\\..\\X)")));
  const ShortString copy = Rdr().DocumentPath;
  EXPECT_EQ(Str_Upper(copy.view()).view().substr(0, Path_Temp_Folder().size()),
            Str_Upper(Path_Temp_Folder().view()).view());
  std::string native;
  ASSERT_EQ(plat::ResolvePath(copy.view(), plat::ResolveMode::kExisting, &native), 0);
  EXPECT_EQ(test::ReadFile(native), "escape");
  Doc_Member_Erase();
  EXPECT_FALSE(Exists("../../x"));
  EXPECT_FALSE(Exists("../x"));

  EXPECT_TRUE(Zip_Find_And_Extract(ShortString(archive + " (MIXED.TXT)"), Out("m")));
  EXPECT_EQ(Read("m"), "case");
  EXPECT_FALSE(Zip_Find_And_Extract(ShortString(archive + " (Mixed.Txt)"), Out("n")));
  EXPECT_FALSE(Zip_Find_And_Extract(ShortString(archive + " (NONE.TXT)"), Out("n")));
  EXPECT_FALSE(Exists("n"));
  // A failed copy leaves no temporary file.
  EXPECT_FALSE(Doc_Member_Copy(ShortString(archive + " (NONE.TXT)")));
  EXPECT_FALSE(plat::FileExists(Rdr().DocumentPath.view()));
}

// The scanner opens members (to detect them) while its walk stands on the
// next entry: a member behind the walk is found, and the walk keeps its place.
TEST_F(ZipArchiveTest, FindWhileWalking) {
  ZipWriter w;
  for (const char* n : {"A.TXT", "B.TXT", "C.TXT"}) w.Add(ZipEntry(n, std::string("body of ") + n, 8));
  const ShortString zip = Put("w.zip", w.Build());
  ZipWriter other;
  other.Add(ZipEntry("A.TXT", "another archive", 0));
  const ShortString zip2 = Put("o.zip", other.Build());
  ASSERT_EQ(Zip_Open_Archive(zip), kZipOk);
  ShortString name;
  TZipMemberInfo info;
  ASSERT_TRUE(Zip_Next_Member(name, info));
  ASSERT_TRUE(Zip_Next_Member(name, info));
  EXPECT_EQ(name.str(), "B.TXT");
  EXPECT_TRUE(Zip_Find_And_Extract(ShortString(zip.str() + " (A.TXT)"), Out("a")));
  EXPECT_EQ(Read("a"), "body of A.TXT");
  EXPECT_TRUE(Zip_Find_And_Extract(ShortString(zip2.str() + " (A.TXT)"), Out("o")));
  EXPECT_EQ(Read("o"), "another archive");
  ASSERT_TRUE(Zip_Next_Member(name, info));
  EXPECT_EQ(name.str(), "C.TXT");
  EXPECT_FALSE(Zip_Next_Member(name, info));
}

// Members are found by name from a list kept for the archive last searched:
// the first of two entries of one name, any order of finds, and an archive
// written again under the same name is searched as it is now.
TEST_F(ZipArchiveTest, FindsFollowTheArchiveAsItIsNow) {
  ZipWriter w;
  for (int i = 0; i < 300; ++i) w.Add(ZipEntry("M" + std::to_string(i) + ".TXT", "member " + std::to_string(i), i % 2 ? 8 : 0));
  w.Add(ZipEntry("M7.TXT", "a second entry of one name", 0));
  const ShortString zip = Put("many.zip", w.Build());
  for (int i : {299, 0, 150, 7, 298, 1}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Zip_Find_And_Extract(ShortString(zip.str() + " (M" + std::to_string(i) + ".TXT)"), Out("m")));
    EXPECT_EQ(Read("m"), "member " + std::to_string(i));
  }
  EXPECT_FALSE(Zip_Find_And_Extract(ShortString(zip.str() + " (M300.TXT)"), Out("n")));

  ZipWriter again;
  again.Add(ZipEntry("M300.TXT", "new member", 8));
  again.Add(ZipEntry("M0.TXT", "rewritten", 0));
  Put("many.zip", again.Build());
  ASSERT_TRUE(Zip_Find_And_Extract(ShortString(zip.str() + " (M300.TXT)"), Out("m")));
  EXPECT_EQ(Read("m"), "new member");
  ASSERT_TRUE(Zip_Find_And_Extract(ShortString(zip.str() + " (M0.TXT)"), Out("m")));
  EXPECT_EQ(Read("m"), "rewritten");
  EXPECT_FALSE(Zip_Find_And_Extract(ShortString(zip.str() + " (M299.TXT)"), Out("n")));
}

TEST_F(ZipArchiveTest, IsArchive) {
  ZipWriter w;
  w.Add(ZipEntry("a.txt", "x", 0));
  const std::string bytes = w.Build();
  EXPECT_TRUE(Zip_Is_Archive(Put("a.zip", bytes)));
  EXPECT_TRUE(Zip_Is_Archive(Put("a.tmp", bytes)));
  EXPECT_FALSE(Zip_Is_Archive(Put("a.dat", bytes)));
  EXPECT_FALSE(Zip_Is_Archive(Put("b.exe.zip", bytes)));
  EXPECT_FALSE(Zip_Is_Archive(Put("text.zip", "just text")));
  test::MakeTempDir("zip");
  ASSERT_EQ(plat::CreateDirectory(Out("folder.zip").view()), 0);
  EXPECT_FALSE(Zip_Is_Archive(Out("folder.zip")));
  EXPECT_FALSE(Zip_Is_Archive(Out("missing.zip")));
}

// Archives written by Debian's zip and by python's zipfile.
TEST_F(ZipArchiveTest, ArchivesOfOtherTools) {
  if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no zip";
  test::WriteFile(dir_ + "/in/one.txt", Text(20000, 3));
  test::WriteFile(dir_ + "/in/two.txt", Text(300, 4));
  ASSERT_TRUE(Shell("cd in && zip -q -0 ../stored.zip one.txt two.txt && zip -q -9 ../deflated.zip one.txt two.txt"
                    " && zip -q -P secret ../locked.zip one.txt"));
  // A stream python cannot seek: sizes and CRC follow the data.
  ASSERT_TRUE(Shell("/usr/bin/python3 -c \"import sys, zipfile\n"
                    "class W:\n"
                    "  def __init__(s, f): s.f = f\n"
                    "  def write(s, b): return s.f.write(b)\n"
                    "  def flush(s): s.f.flush()\n"
                    "with open('streamed.zip', 'wb') as f, zipfile.ZipFile(W(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "  z.write('in/one.txt', 'one.txt')\n"
                    "with zipfile.ZipFile('bz.zip', 'w', zipfile.ZIP_BZIP2) as z:\n"
                    "  z.write('in/one.txt', 'one.txt')\n\""));
  const std::string one = Read("in/one.txt");
  struct Row {
    const char* file;
    int result;
  } rows[] = {{"stored.zip", kZipOk}, {"deflated.zip", kZipOk}, {"streamed.zip", kZipOk},
              {"locked.zip", kZipEncrypted}, {"bz.zip", kZipUnsupported}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(Zip_Extract_Member(Win(dir_ + "/" + row.file), Out(), 0), row.result);
    if (row.result == kZipOk) {
      EXPECT_EQ(Read("out.bin"), one);
    }
    unlink((dir_ + "/out.bin").c_str());
  }
}

// Descriptor members from zip's -fd and its streamed output (stored and
// deflated) and from Python's zipfile writing to a stream, UTF-8 names from Python's zipfile (flag bit 11) and from zip
// (unflagged): each member lists under the name unzip gives and extracts
// whole; a nested archive's member is found inside the outer one.
TEST_F(ZipArchiveTest, DescriptorsUtf8NamesAndNestedArchives) {
  if (access("/usr/bin/zip", X_OK) != 0 || access("/usr/bin/unzip", X_OK) != 0) GTEST_SKIP() << "no zip";
  test::WriteFile(dir_ + "/in/one.txt", Text(20000, 3));
  test::WriteFile(dir_ + "/in/Caf\xC3\xA9.txt", Text(300, 4));
  ASSERT_TRUE(Shell("cd in && zip -q -fd ../fd.zip one.txt && zip -q -0 -fd ../fd0.zip one.txt"
                    " && zip -q - one.txt | cat > ../piped.zip && zip -q -0 - one.txt | cat > ../piped0.zip"
                    " && zip -q ../linux.zip 'Caf\xC3\xA9.txt'"));
  ASSERT_TRUE(Shell("/usr/bin/python3 -c \"import zipfile\n"
                    "with zipfile.ZipFile('py.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                    "  z.write('in/Caf\xC3\xA9.txt', 'Qual\u00e9am\u00fasica.c')\n"
                    "class Pipe:\n"
                    "  def __init__(s, f): s.f = f\n"
                    "  def write(s, b): return s.f.write(b)\n"
                    "  def flush(s): pass\n"
                    "with open('py0.zip', 'wb') as f, zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_STORED) as z:\n"
                    "  z.write('in/one.txt', 'one.txt')\n\""));
  ASSERT_TRUE(Shell("cp py.zip inner.zip && zip -q nest.zip inner.zip"));
  const std::string one = Read("in/one.txt"), cafe = Read("in/Caf\xC3\xA9.txt");
  struct Row {
    const char* file;
    const char* member;  // as the engine names it (OEM bytes)
    const std::string* data;
  } rows[] = {{"fd.zip", "one.txt", &one},         {"fd0.zip", "one.txt", &one},
              {"piped.zip", "one.txt", &one},      {"piped0.zip", "one.txt", &one},
              {"linux.zip", "Caf\x82.txt", &cafe}, {"py.zip", "Qual\x82" "am\xA3sica.c", &cafe},
              // Stored through a stream: sizes 0 in the local header, kept in
              // the descriptor and the directory.
              {"py0.zip", "one.txt", &one}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // unzip agrees on what the archive holds.
    ASSERT_TRUE(Shell("unzip -tq " + std::string(row.file) + " > /dev/null"));
    ASSERT_EQ(Zip_Open_Archive(Win(dir_ + "/" + row.file)), kZipOk);
    ShortString name;
    TZipMemberInfo info;
    ASSERT_TRUE(Zip_Next_Member(name, info));
    EXPECT_EQ(name.str(), row.member);
    EXPECT_EQ(info.uncompressed_size, row.data->size());
    EXPECT_EQ(Zip_Extract_Member(Win(dir_ + "/" + row.file), Out(), info.local_offset), kZipOk);
    EXPECT_EQ(Read("out.bin"), *row.data);
    unlink((dir_ + "/out.bin").c_str());
    const ShortString member = Win(dir_ + "/" + row.file) + " (" + Str_Upper(row.member).view() + ")";
    EXPECT_TRUE(Zip_Find_And_Extract(member, Out()));
    EXPECT_EQ(Read("out.bin"), *row.data);
    unlink((dir_ + "/out.bin").c_str());
  }
  const ShortString nested = Win(dir_ + "/nest.zip") + " (INNER.ZIP) (" + Str_Upper("Qual\x82" "am\xA3sica.c").view() + ")";
  EXPECT_EQ(Zip_Nested_Split(nested.view().substr(nested.view().find(" (") + 2)), 9u);
  EXPECT_TRUE(Zip_Find_And_Extract(nested, Out()));
  EXPECT_EQ(Read("out.bin"), cafe);
  unlink((dir_ + "/out.bin").c_str());
  // A part of a spanned archive says so.
  ZipWriter w;
  w.Add(ZipEntry("a.txt", "abc"));
  std::string part = w.Build();
  const size_t end = part.rfind("PK\x05\x06");
  part[end + 4] = 1;  // the number of this disk
  EXPECT_EQ(Zip_Open_Archive(Put("part.zip", part)), kZipSpanned);
}

// A Unicode member name is kept in the system's OEM code page, as DOS tools
// wrote names; any other name as its bytes stand.
TEST(ZipMemberNameTest, UnicodeNamesInTheSystemOemCodePage) {
  const struct {
    int oem;
    const char* raw;
    bool utf8_flag;
    const char* name;
  } rows[] = {
      {437, "Caf\xC3\xA9.txt", true, "Caf\x82.txt"},
      {866, "\xD0\x9F\xD1\x80\xD0\xB8.txt", true, "\x8F\xE0\xA8.txt"},
      {866, "\xD0\x9F\xD1\x80\xD0\xB8.txt", false, "\x8F\xE0\xA8.txt"},  // unflagged, as zip writes it
      {866, "\x8F\xE0\xA8.txt", false, "\x8F\xE0\xA8.txt"},
      {0, "Caf\xC3\xA9.txt", true, "Caf\x82.txt"},  // no OEM code page: 437
  };
  for (const auto& row : rows) {
    Sys_Set_Code_Pages(1252, row.oem);
    EXPECT_EQ(Zip_Member_Name(row.raw, row.utf8_flag), row.name) << row.oem << " " << row.raw;
  }
  Sys_Set_Code_Pages(0, 0);
}

// Shrunk and imploded members from the test-side encoders; Debian's unzip
// checks the archives first, so they are not merely what our decoder reads.
TEST_F(ZipArchiveTest, OldMethods) {
  if (access("/usr/bin/unzip", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no unzip";
  ASSERT_TRUE(Shell("/usr/bin/python3 '" + test::SourcePath("tests/fixtures/zip/make_old_methods.py") + "' ."));
  ASSERT_TRUE(Shell("unzip -tq shrunk.zip >/dev/null && unzip -tq imploded.zip >/dev/null"));
  for (const char* archive : {"shrunk.zip", "imploded.zip"}) {
    ASSERT_EQ(Zip_Open_Archive(Win(dir_ + "/" + archive)), kZipOk);
    ShortString name;
    TZipMemberInfo info;
    std::vector<std::string> names;
    while (Zip_Next_Member(name, info)) names.push_back(name.str());
    EXPECT_EQ(names.size(), std::string(archive) == "shrunk.zip" ? 3u : 4u);
    for (const std::string& member : names) {
      SCOPED_TRACE(member);
      EXPECT_TRUE(Zip_Find_And_Extract(ShortString(Win(dir_ + "/" + archive).str() + " (" +
                                                   Str_Upper(member).str() + ")"),
                                       Out()));
      EXPECT_EQ(Read("out.bin"), Read(member));
      uint8_t peek[1024];
      int count = sizeof peek;
      EXPECT_EQ(Zip_Peek_Member(Win(dir_ + "/" + archive), peek, count, kZipAbortKey, 0), kZipOk);
      EXPECT_GT(count, 0);
    }
  }
}

}  // namespace
}  // namespace kelm
