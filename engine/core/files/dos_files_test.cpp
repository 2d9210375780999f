/*
 * Checks directory searches, file stamps, free space, path expansion and the clock against a real
 * temporary folder, which the fixture maps to drive T: and fills with a small tree. Search results
 * do not come back from the calls: each step leaves its outcome in the shared DosFilesState, so a
 * test reads Dos_Error() before the next step overwrites it. The long-name switch sits in the same
 * state, which is why the fixture resets it before each test.
 */
#include "engine/core/files/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "engine/core/instance_state.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test that stops early, between switching long names off and on again, would otherwise pass
    // the switch on to the next one.
    State<DosFilesState>() = DosFilesState{};
    dir_ = test::MakeTempDir("dos");
    ASSERT_TRUE(plat::SetDriveRoot('T', dir_));
    const std::string t = dir_ + "/tree";
    test::WriteFile(t + "/Long Report.doc", "report");
    test::WriteFile(t + "/notes.txt", "n");
    test::WriteFile(t + "/.hidden", "h");
    test::WriteFile(t + "/ro.txt", "r");
    // Mode 0444 is what the mask test later expects to see as kDosReadOnly.
    chmod((t + "/ro.txt").c_str(), 0444);
    test::WriteFile(t + "/Sub/inner.txt", "i");
  }
  void TearDown() override { plat::SetDriveRoot('T', ""); }

  // Every name a search gives, with the DOS error value after the search.
  std::vector<std::string> List(const std::string& pattern, int32_t mask, int16_t* first = nullptr) {
    std::vector<std::string> out;
    TDosSearchRec rec;
    Dos_Find_First(pattern, mask, rec);
    // Taken before the loop, whose last step replaces a 0 with the code that ended the search.
    if (first) *first = Dos_Error();
    while (Dos_Error() == 0) {
      out.push_back(rec.name.str());
      Dos_Find_Next(rec);
    }
    EXPECT_EQ(rec.find_handle, 0) << "the last step closes the search";
    return out;
  }

  std::string dir_;
};

using V = std::vector<std::string>;

TEST_F(DosFilesTest, MasksSelectEntriesAndTheLongNameSwitchUpperCases) {
  struct Case {
    int32_t mask;
    V names;
  } cases[] = {
      {0, {"Long Report.doc", "notes.txt", "ro.txt"}},
      {kDosReadOnly | kDosArchive, {"Long Report.doc", "notes.txt", "ro.txt"}},
      {kDosHidden, {".hidden", "Long Report.doc", "notes.txt", "ro.txt"}},
      {kDosDirectory, {".", "..", "Long Report.doc", "notes.txt", "ro.txt", "Sub"}},
      {kDosAnyFile, {".", "..", ".hidden", "Long Report.doc", "notes.txt", "ro.txt", "Sub"}},
  };
  // Mask 0 still lists the read-only ro.txt; kDosHidden adds .hidden, and kDosDirectory adds ".",
  // ".." and Sub. Sub also shows that "*.*" matches a name without a dot.
  for (const Case& c : cases) EXPECT_EQ(List("T:\\TREE\\*.*", c.mask), c.names) << c.mask;

  Dos_Set_Long_Names(false);
  EXPECT_EQ(List("T:\\tree\\*.*", 0), (V{"LONG REPORT.DOC", "NOTES.TXT", "RO.TXT"}));
  Dos_Set_Long_Names(true);

  TDosSearchRec rec;
  Dos_Find_First("T:\\tree\\RO.TXT", 0, rec);
  ASSERT_EQ(Dos_Error(), 0);
  EXPECT_EQ(rec.attribute, kDosReadOnly | kDosArchive);
  EXPECT_EQ(rec.size, 1);
  // With mask 0 all four filtering bits are excluded: 0x02 + 0x04 + 0x08 + 0x10 = 0x1E. Read-only
  // and archive are not among them, so they cannot rule an entry out.
  EXPECT_EQ(rec.exclude_attributes, kDosHidden | kDosSysFile | kDosVolumeId | kDosDirectory);
  Dos_Find_Close(rec);
  EXPECT_EQ(rec.find_handle, 0);
  Dos_Find_Close(rec);  // twice is harmless
}

TEST_F(DosFilesTest, FailedStepsSetTheDosErrorValue) {
  int16_t first = -1;
  EXPECT_EQ(List("T:\\tree\\*.zip", kDosAnyFile, &first), V{});
  EXPECT_EQ(first, plat::kFsFileNotFound);
  EXPECT_EQ(List("T:\\nowhere\\*.*", kDosAnyFile, &first), V{});
  EXPECT_EQ(first, plat::kFsPathNotFound);
  // A drive without a mapping answers like a missing folder, not with a code of its own.
  EXPECT_EQ(List("Q:\\*.*", 0, &first), V{});
  EXPECT_EQ(first, plat::kFsPathNotFound);

  TDosSearchRec rec;
  Dos_Find_First("T:\\tree\\notes.txt", 0, rec);
  ASSERT_EQ(Dos_Error(), 0);
  Dos_Find_Next(rec);
  EXPECT_EQ(Dos_Error(), plat::kFsNoMoreFiles);
  Dos_Find_Next(rec);  // after the search closed itself
  EXPECT_EQ(Dos_Error(), plat::kFsNoMoreFiles);
}

TEST_F(DosFilesTest, FileTimesRoundTripThroughOpenFilesAndSearches) {
  // `back` is what survives packing: seconds are stored halved, so 11 becomes 5 and returns as 10.
  // The years 1980 and 2107 are the ends of the seven-bit year field (1980 + 127).
  struct Case {
    TDosDateTime t;
    TDosDateTime back;
  } cases[] = {
      {{2005, 3, 7, 13, 45, 10}, {2005, 3, 7, 13, 45, 10}},
      {{2005, 3, 7, 13, 45, 11}, {2005, 3, 7, 13, 45, 10}},  // two-second steps
      {{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
      {{2107, 12, 31, 23, 59, 58}, {2107, 12, 31, 23, 59, 58}},
  };
  for (const Case& c : cases) {
    const int32_t stamp = Dos_Pack_Time(c.t);
    // 0 is the answer for a date that cannot be packed. The test is not "> 0", since the year 2107
    // sets the top bit and makes the stamp negative.
    ASSERT_NE(stamp, 0);
    {
      plat::File f;
      plat::FileOptions o;
      o.access = plat::FileAccess::kReadWrite;
      ASSERT_EQ(f.Open("T:\\tree\\NOTES.TXT", o), 0);
      ASSERT_EQ(Dos_Set_FTime(f, stamp), 0);
      int32_t got = 0;
      ASSERT_EQ(Dos_Get_FTime(f, &got), 0);
      EXPECT_EQ(got, stamp);
    }
    TDosSearchRec rec;
    Dos_Find_First("T:\\tree\\notes.txt", 0, rec);
    ASSERT_EQ(Dos_Error(), 0);
    EXPECT_EQ(rec.time, stamp);
    const TDosDateTime b = Dos_Unpack_Time(rec.time);
    EXPECT_EQ(std::vector<int>({b.year, b.month, b.day, b.hour, b.minute, b.second}),
              std::vector<int>({c.back.year, c.back.month, c.back.day, c.back.hour, c.back.minute,
                                c.back.second}));
    Dos_Find_Close(rec);
  }
  const TDosDateTime zero = Dos_Unpack_Time(0);
  EXPECT_EQ(zero.year + zero.month + zero.day + zero.hour + zero.minute + zero.second, 0);
  EXPECT_EQ(Dos_Pack_Time({2005, 2, 30, 0, 0, 0}), 0);
  EXPECT_EQ(Dos_Pack_Time({2005, 3, 7, 24, 0, 0}), 0);
}

TEST_F(DosFilesTest, DiskFreeIsCappedAndUnknownDrivesGiveMinusOne) {
  EXPECT_EQ(Dos_Disk_Free(17), -1);  // Q: has no mapping
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(dir_.c_str(), &vfs), 0);
  // The leading 1ull makes the product 64-bit: 1000000 blocks of 4096 bytes are 4096000000, above
  // the cap.
  const unsigned long long free_bytes = 1ull * vfs.f_bavail * vfs.f_frsize;
  const int32_t got = Dos_Disk_Free(20);  // T:
  if (free_bytes >= 2147483647ull) {
    EXPECT_EQ(got, 2147483647);
  } else {
    // No exact figure is compared, as free space can change between the two calls.
    EXPECT_GT(got, 0);
  }
}

TEST_F(DosFilesTest, FExpandGivesTheFullPathAgainstTheCurrentFolder) {
  std::string cwd;
  ASSERT_EQ(plat::CurrentDirWin(&cwd), 0);
  ASSERT_EQ(plat::SetCurrentDirWin("T:\\tree"), 0);
  std::string here;
  // Read back rather than assumed, so the expectations follow the spelling the file layer reports.
  ASSERT_EQ(plat::CurrentDirWin(&here), 0);
  EXPECT_EQ(Dos_FExpand("KELM.SET").view(), here + "\\KELM.SET");
  EXPECT_EQ(Dos_FExpand("..\\x.txt").view(), here.substr(0, here.rfind('\\')) + "\\x.txt");
  EXPECT_EQ(Dos_FExpand("C:\\DOCS\\.\\A.DOC").view(), "C:\\DOCS\\A.DOC");
  EXPECT_EQ(Dos_FExpand("").view(), "");  // cannot be expanded: as given
  // Leaves T: before TearDown changes its root.
  ASSERT_EQ(plat::SetCurrentDirWin(cwd), 0);
}

TEST_F(DosFilesTest, DateAndTimeOfDayAreInRange) {
  // The starting values are out of range, so a call that writes nothing fails the checks below.
  uint16_t y = 0, mo = 0, d = 0, h = 99, mi = 99, s = 99, ms = 9999;
  Dos_Get_Date(&y, &mo, &d);
  Dos_Get_Time(&h, &mi, &s, &ms);
  EXPECT_GE(y, 2020);
  EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31);
  // Second 60 is let through for a leap second.
  EXPECT_TRUE(h < 24 && mi < 60 && s < 61 && ms < 1000);
}

}  // namespace
}  // namespace kelm
