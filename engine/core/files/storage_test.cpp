/*
 * Checks the storage calls against generated compound files and one committed Word document. The
 * fixture makes a scratch folder for each test and has a Python script fill it with good and
 * damaged files. Tests then open a storage, walk down to a stream and compare its bytes with
 * Pattern, which computes the same contents from the stream's path. They also cover nil
 * references, result codes, seeking, enumeration order, the share mode and copying a stream to a
 * file. References are plain pointers, so a test that opens one has to release it, in whatever
 * order it likes.
 */
#include "engine/core/files/storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// Holds the committed letter.doc and the script make_cfb.py. Tests pass letter.doc by this native
// path, while the generated files go through Win.
const fs::path kFixtureDir = fs::path(kelm::test::SourcePath("tests/fixtures/ole"));

// The bytes make_cfb.py writes into the stream at `path`.
std::string Pattern(const std::string& path, size_t size) {
  // The seed is the sum of the path's bytes, so most streams get different contents and a reader
  // that opens the wrong one is noticed. "big" gives 98 + 105 + 103 = 306, so its first byte is
  // 306 & 0xFF = 50.
  unsigned seed = 0;
  for (unsigned char c : path) seed += c;
  std::string out(size, '\0');
  // i * 31 repeats after 256 bytes, so on its own it would make all 512-byte sectors alike. Adding
  // i >> 9 shifts each sector by one: byte 0 of "big" is 50 and byte 512 is 51, which shows up
  // sectors read in the wrong order.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + (i >> 9) + seed) & 0xFF);
  return out;
}

class StorageTest : public ::testing::Test {
 protected:
  // A skip here also keeps the test body from running. Only kFsGenFailure from the probe counts as
  // a file layer that is not there; any other result lets the test go on and fail by itself.
  void SetUp() override {
    dir_ = test::MakeTempDir("stg");
    plat::File probe;
    if (probe.OpenNative((kFixtureDir / "letter.doc").string(), {}) == plat::kFsGenFailure)
      GTEST_SKIP() << "the file layer is not built yet";
    // The interpreter is looked for first, then the script writes the .cfb files into dir_. A
    // nonzero status from the script skips the test as well.
    if (access("/usr/bin/python3", X_OK) != 0 ||
        std::system(("/usr/bin/python3 " + (kFixtureDir / "make_cfb.py").string() + " " + dir_).c_str()) != 0)
      GTEST_SKIP() << "no /usr/bin/python3";
  }
  // The engine's Windows form of a file in the scratch folder (C: is "/").
  std::string Win(const std::string& name) const {
    // With dir_ "/tmp/a", the name "x.cfb" becomes "C:\tmp\a\x.cfb". The slashes are turned after
    // joining, so a name may hold folders of its own, as "no/such/folder/x.bin" does.
    std::string p = "C:" + dir_ + "/" + name;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
  std::string dir_;
};

// Reads on until a read gives nothing or fails. A 200-byte stream in pieces of 64 comes as 64 + 64
// + 64 + 8. The short last piece must still return S_OK, or its bytes would be missing. An error
// ends the loop silently, so callers must compare the contents or the size.
std::string ReadAll(TStgStream s, uint32_t piece) {
  std::string out, buf(piece, '\0');
  uint32_t got = 0;
  while (Stg_Stream_Read(s, buf.data(), piece, got) == plat::kS_OK && got > 0) out.append(buf, 0, got);
  return out;
}

TEST_F(StorageTest, TellsStorageFilesApart) {
  // One file is longer than a compound-file header (512 bytes) but has the wrong signature; the
  // other is too short to hold even the 8-byte signature. Both must be S_FALSE, not an error.
  test::WriteFile(dir_ + "/plain.txt", std::string(1000, 'a'));
  test::WriteFile(dir_ + "/tiny.txt", "ab");
  EXPECT_EQ(Stg_Is_Storage_File((kFixtureDir / "letter.doc").c_str()), plat::kS_OK);
  EXPECT_EQ(Stg_Is_Storage_File(Win("v4_basic.cfb").c_str()), plat::kS_OK);
  EXPECT_EQ(Stg_Is_Storage_File(Win("plain.txt").c_str()), plat::kS_FALSE);
  EXPECT_EQ(Stg_Is_Storage_File(Win("tiny.txt").c_str()), plat::kS_FALSE);
  EXPECT_EQ(Stg_Is_Storage_File(Win("missing.doc").c_str()), plat::kSTG_E_FILENOTFOUND);
}

TEST_F(StorageTest, OpensStreamsAndSubStoragesAndReadsThemByteExact) {
  TStgStorage root = nullptr, sub = nullptr, deep = nullptr;
  ASSERT_EQ(Stg_Open_Storage(Win("v3_basic.cfb").c_str(), kStgmRead | kStgmShareDenyWrite, root), plat::kS_OK);
  ASSERT_NE(root, nullptr);
  TStgStream s = nullptr;
  Stg_Open_Stream(root, s, "\x05summaryinformation");  // engine text, any case
  ASSERT_NE(s, nullptr);
  // The pattern is seeded with the name as stored, not with the lower-case spelling used to open
  // the stream.
  EXPECT_EQ(ReadAll(s, 64), Pattern("\x05SummaryInformation", 200));
  Stg_Release(s);
  EXPECT_EQ(s, nullptr);
  // The literal is split because "e" is a hexadecimal digit: unsplit, the escape would run on as
  // \xdfe.
  Stg_Open_Stream(root, s, "Gr\xf6\xdf" "e");  // code page 1252
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Stg_Stream_Size(s), 50u);
  Stg_Release(s);

  Stg_Open_Sub_Storage("SUB", root, sub);
  ASSERT_NE(sub, nullptr);
  Stg_Open_Sub_Storage(sub, "deep", deep);
  ASSERT_NE(deep, nullptr);
  // Both parents go before the stream is opened, so "deep" has to keep the file open by itself.
  Stg_Release(root);
  Stg_Release(sub);
  // The sub-storage outlives its parents.
  Stg_Open_Stream(deep, s, "edge");
  ASSERT_NE(s, nullptr);
  // 4096 bytes is the format's limit: shorter streams lie in the mini stream, and from this size
  // on a stream has ordinary sectors of its own.
  EXPECT_EQ(ReadAll(s, 4096), Pattern("Sub/deep/edge", 4096));
  Stg_Release(s);
  Stg_Release(deep);
}

TEST_F(StorageTest, SeeksInThirtyTwoBits) {
  TStgStorage root = nullptr;
  TStgStream s = nullptr;
  ASSERT_EQ(Stg_Open_Storage(Win("v4_basic.cfb").c_str(), kStgmShareExclusive, root), plat::kS_OK);
  Stg_Open_Stream(root, s, "big");
  ASSERT_NE(s, nullptr);
  uint32_t pos = 99;
  EXPECT_EQ(Stg_Stream_Seek(s, 5000, kStreamSeekSet, pos), plat::kS_OK);
  EXPECT_EQ(pos, 5000u);
  char buf[100];
  uint32_t got = 0;
  ASSERT_EQ(Stg_Stream_Read(s, buf, sizeof buf, got), plat::kS_OK);
  EXPECT_EQ(std::string(buf, got), Pattern("big", 10000).substr(5000, 100));
  // The origin is the stream's end: 10000 - 100 = 9900.
  EXPECT_EQ(Stg_Stream_Seek(s, -100, kStreamSeekEnd, pos), plat::kS_OK);
  EXPECT_EQ(pos, 9900u);
  // 9900 - 9901 would be -1, before the start. The seek is refused and pos keeps 9900; an unknown
  // origin (3) gets the same result code.
  EXPECT_EQ(Stg_Stream_Seek(s, -9901, kStreamSeekCur, pos), plat::kSTG_E_INVALIDFUNCTION);
  EXPECT_EQ(pos, 9900u);
  EXPECT_EQ(Stg_Stream_Seek(s, 0, 3, pos), plat::kSTG_E_INVALIDFUNCTION);
  Stg_Release(s);
  Stg_Release(root);
}

TEST_F(StorageTest, NilAndFailedOpensDoNothing) {
  // The variables start as a non-nil dummy address, so the checks for nil prove that a failed open
  // writes its output. The opens must overwrite the old value without releasing it, since nothing
  // lives at that address.
  TStgStorage root = reinterpret_cast<TStgStorage>(1), sub = reinterpret_cast<TStgStorage>(1);
  TStgStream s = reinterpret_cast<TStgStream>(1);
  struct Case {
    const char* file;
    uint32_t mode;
    int32_t want;
  };
  test::WriteFile(dir_ + "/plain.txt", std::string(1000, 'a'));
  const Case cases[] = {
      {"missing.doc", kStgmRead, plat::kSTG_E_FILENOTFOUND},
      {"plain.txt", kStgmRead, plat::kSTG_E_FILEALREADYEXISTS},
      {"bad_fat_self.cfb", kStgmRead, plat::kS_OK},  // the damage is in one stream
      {"bad_dir_cycle.cfb", kStgmRead, plat::kSTG_E_DOCFILECORRUPT},
      {"bad_difat_truncated.cfb", kStgmRead, plat::kSTG_E_DOCFILECORRUPT},
      {"bad_dir_chain_cycle.cfb", kStgmRead, plat::kSTG_E_DOCFILECORRUPT},
      {"bad_header_version.cfb", kStgmRead, plat::kSTG_E_INVALIDHEADER},
      {"v3_basic.cfb", kStgmReadWrite, plat::kSTG_E_INVALIDFLAG},
      {"v3_basic.cfb", kStgmCreate, plat::kSTG_E_INVALIDFLAG},
  };
  for (const Case& c : cases) {
    // Set back to the dummy each time, else a nil left by the case before would hide an open that
    // does not touch its output.
    root = reinterpret_cast<TStgStorage>(1);
    EXPECT_EQ(Stg_Open_Storage(Win(c.file).c_str(), c.mode, root), c.want) << c.file;
    EXPECT_EQ(root != nullptr, c.want == plat::kS_OK) << c.file;
    // Of these cases only bad_fat_self.cfb gets here: damage in one stream's chain must not stop
    // the root from opening, only that stream.
    if (root) {
      Stg_Open_Stream(root, s, "big");  // its chain loops
      EXPECT_EQ(s, nullptr);
      Stg_Release(root);
    }
  }
  Stg_Open_Stream(nullptr, s, "x");
  EXPECT_EQ(s, nullptr);
  Stg_Open_Sub_Storage("x", nullptr, sub);
  EXPECT_EQ(sub, nullptr);
  // Both start at 7 to tell the two rules apart: a read on nil sets its count to 0, while a seek
  // on nil leaves the position as it was.
  uint32_t got = 7, pos = 7;
  char buf[4];
  EXPECT_NE(Stg_Stream_Read(nullptr, buf, 4, got), plat::kS_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_NE(Stg_Stream_Seek(nullptr, 0, 0, pos), plat::kS_OK);
  EXPECT_EQ(pos, 7u);
  Stg_Release(root);
  Stg_Release(s);
  EXPECT_EQ(Stg_Release_Pass(s, 42), 42);
  EXPECT_EQ(Stg_Stream_Size(nullptr), 0u);
  // Filled beforehand, so the test shows that the list is emptied even when the enumeration fails.
  std::vector<TStgElement> els(3);
  EXPECT_FALSE(Stg_Enum_Elements(nullptr, els, 10));
  EXPECT_TRUE(els.empty());

  // A wrong name or a name of the other kind gives nil too.
  ASSERT_EQ(Stg_Open_Storage(Win("v3_basic.cfb").c_str(), kStgmRead, root), plat::kS_OK);
  Stg_Open_Stream(root, s, "Sub");
  EXPECT_EQ(s, nullptr);
  Stg_Open_Sub_Storage("small", root, sub);
  EXPECT_EQ(sub, nullptr);
  // 240 characters is more than kStgMaxNameChars (200): the name is cut, and what is left matches
  // nothing.
  Stg_Open_Stream(root, s, ShortString(std::string(240, 'a')));
  EXPECT_EQ(s, nullptr);
  Stg_Release(root);
}

TEST_F(StorageTest, EnumeratesInOleOrderWithEngineNames) {
  TStgStorage root = nullptr;
  ASSERT_EQ(Stg_Open_Storage(Win("v3_basic.cfb").c_str(), kStgmRead, root), plat::kS_OK);
  std::vector<TStgElement> els;
  ASSERT_TRUE(Stg_Enum_Elements(root, els, 1000));
  std::vector<std::string> names;
  for (const auto& e : els) names.push_back(e.name.str());
  // The format orders names by length first, then by their upper-case letters: "big" before "Sub"
  // (three each), then the five-letter names by E, G and S, and the longest last.
  const std::vector<std::string> want = {"big", "Sub", "empty", "Gr\xf6\xdf" "e", "small", "\x05SummaryInformation"};
  EXPECT_EQ(names, want);
  EXPECT_EQ(els[0].type, kStgtyStream);
  EXPECT_EQ(els[0].size, 10000u);
  EXPECT_EQ(els[1].type, kStgtyStorage);
  EXPECT_EQ(els[3].wide_name, u"Gr\u00f6\u00dfe");
  // The list still holds six elements here; a size of 2 shows that it is refilled, not added to.
  ASSERT_TRUE(Stg_Enum_Elements(root, els, 2));
  EXPECT_EQ(els.size(), 2u);
  Stg_Release(root);
}

TEST_F(StorageTest, TheOpenStorageKeepsItsShareMode) {
  TStgStorage root = nullptr;
  ASSERT_EQ(Stg_Open_Storage(Win("v3_basic.cfb").c_str(), kStgmRead | kStgmShareDenyWrite, root), plat::kS_OK);
  plat::FileOptions w;
  // Write access is what kStgmShareDenyWrite refuses, so this open fails as long as any reference
  // holds the file.
  w.access = plat::FileAccess::kReadWrite;
  plat::File f;
  EXPECT_EQ(f.Open(Win("v3_basic.cfb"), w), plat::kFsSharingViolation);
  TStgStream s = nullptr;
  Stg_Open_Stream(root, s, "small");
  Stg_Release(root);
  // The stream still holds the file.
  EXPECT_EQ(f.Open(Win("v3_basic.cfb"), w), plat::kFsSharingViolation);
  Stg_Release(s);
  EXPECT_EQ(f.Open(Win("v3_basic.cfb"), w), plat::kFsOk);
}

TEST_F(StorageTest, StreamToFileCopiesFromThePositionAndDatesTheCopy) {
  TStgStorage root = nullptr, sub = nullptr, deep = nullptr;
  ASSERT_EQ(Stg_Open_Storage(Win("v3_basic.cfb").c_str(), kStgmRead, root), plat::kS_OK);
  Stg_Open_Sub_Storage("Sub", root, sub);
  Stg_Open_Sub_Storage("deep", sub, deep);
  // A DOS stamp has the date in the high 16 bits (years from 1980, month, day) and the time in the
  // low 16. Seconds are counted in twos, so the 5 means 10 seconds.
  const int32_t stamp = static_cast<int32_t>((uint32_t{(2005 - 1980) << 9 | 3 << 5 | 7} << 16) | (13 << 11 | 45 << 5 | 5));
  struct Case {
    TStgStorage st;
    // The stream is opened by its own name, but Pattern needs its full path from the root, hence
    // both fields.
    const char* stream;
    const char* path;
    uint32_t skip;
  };
  const Case cases[] = {
      {root, "big", "big", 0},          // 4096 + 4096 + 1808
      {deep, "edge", "Sub/deep/edge", 0},  // exactly one piece, then an empty read
      {root, "small", "small", 30},     // from the current position
      {deep, "x", "Sub/deep/x", 0},     // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TStgStream s = nullptr;
    Stg_Open_Stream(c.st, s, c.stream);
    ASSERT_NE(s, nullptr);
    uint32_t pos;
    Stg_Stream_Seek(s, static_cast<int32_t>(c.skip), kStreamSeekSet, pos);
    const std::string out = std::string("copy_") + c.stream + ".bin";
    EXPECT_TRUE(Stg_Stream_To_File(s, ShortString(Win(out)), stamp));
    // Stg_Stream_Size gives the whole size wherever the position is, so the full pattern is made
    // and its first skip bytes cut off.
    const std::string want = Pattern(c.path, Stg_Stream_Size(s)).substr(c.skip);
    EXPECT_TRUE(test::ReadFile(dir_ + "/" + out) == want);
    plat::File f;
    uint32_t got_stamp = 0;
    ASSERT_EQ(f.Open(Win(out), {}), plat::kFsOk);
    ASSERT_EQ(f.GetDosTime(&got_stamp), plat::kFsOk);
    EXPECT_EQ(got_stamp, static_cast<uint32_t>(stamp));
    Stg_Release(s);
  }
  // A folder that does not exist: false, nothing made.
  TStgStream s = nullptr;
  Stg_Open_Stream(root, s, "big");
  EXPECT_FALSE(Stg_Stream_To_File(s, ShortString(Win("no/such/folder/x.bin")), 0));
  EXPECT_FALSE(Stg_Stream_To_File(nullptr, ShortString(Win("nil.bin")), 0));
  EXPECT_FALSE(fs::exists(dir_ + "/nil.bin"));
  Stg_Release(s);
  Stg_Release(deep);
  Stg_Release(sub);
  Stg_Release(root);
}

TEST_F(StorageTest, StreamToFileLeavesNoPartialCopyOfADamagedStream) {
  // The file ends inside the last sector of Sub/deep/edge: the stream opens, and
  // its last read fails.
  std::string bytes = test::ReadFile(dir_ + "/v3_basic.cfb");
  test::WriteFile(dir_ + "/cut.cfb", bytes.substr(0, bytes.size() - 100));
  TStgStorage root = nullptr, sub = nullptr, deep = nullptr;
  TStgStream s = nullptr;
  // The root must open in spite of the missing bytes; the damage is to show only when the stream's
  // data is read.
  ASSERT_EQ(Stg_Open_Storage(Win("cut.cfb").c_str(), kStgmRead, root), plat::kS_OK);
  Stg_Open_Sub_Storage("Sub", root, sub);
  Stg_Open_Sub_Storage("deep", sub, deep);
  Stg_Open_Stream(deep, s, "edge");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(Stg_Stream_To_File(s, ShortString(Win("partial.bin")), 0));
  EXPECT_FALSE(fs::exists(dir_ + "/partial.bin"));
  Stg_Release(s);
  Stg_Release(deep);
  Stg_Release(sub);
  Stg_Release(root);
}

TEST_F(StorageTest, WordDocumentOfTheCommittedFixture) {
  TStgStorage root = nullptr;
  ASSERT_EQ(Stg_Open_Storage((kFixtureDir / "letter.doc").c_str(), kStgmRead | kStgmShareDenyWrite, root), plat::kS_OK);
  std::vector<TStgElement> els;
  ASSERT_TRUE(Stg_Enum_Elements(root, els, 1000));
  bool word = false, summary = false;
  for (const auto& e : els) {
    // Gathered over all elements, so the check does not depend on their order.
    word |= e.name == std::string_view("WordDocument") && e.type == kStgtyStream;
    summary |= e.name == std::string_view("\x05SummaryInformation");
  }
  EXPECT_TRUE(word);
  EXPECT_TRUE(summary);
  TStgStream s = nullptr;
  Stg_Open_Stream(root, s, "WordDocument");
  ASSERT_NE(s, nullptr);
  // The text is stored as UTF-16 (it holds characters beyond ASCII).
  const std::string text = ReadAll(s, 4096);
  // ReadAll stops quietly on an error, so the equal size is the proof that the stream was read to
  // its end.
  EXPECT_EQ(text.size(), Stg_Stream_Size(s));
  const std::u16string needle = u"harbour committee";
  // The needle is compared as raw bytes, two to a character. This fits the little-endian text of
  // the file on a little-endian machine.
  EXPECT_NE(text.find(std::string(reinterpret_cast<const char*>(needle.data()), needle.size() * 2)),
            std::string::npos);
  Stg_Release(s);
  Stg_Release(root);
}

}  // namespace
}  // namespace kelm
