/*
 * Checks the path parts from a table, then searches and long names against real files in a
 * temporary folder mapped as drive T. The fixture writes the files anew for each test and
 * afterwards restores the current folder and PATH, which later tests would otherwise inherit.
 * Where an expected value depends on the place of the temporary folder, it is worked out with
 * plat::NativeToWin or read back with plat::CurrentDirWin.
 */
#include "engine/core/files/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "engine/core/files/dos_files.h"
#include "engine/core/instance_state.h"
#include "engine/instance/instances.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

TEST(PathPartsTest, Table) {
  // Each row holds a path and the result of the four part routines. In the README row the last dot
  // of the path lies in the folder "V1.0", so the key takes "0\R" from behind it and pads with one
  // blank, while the extension, read from the file name alone, is empty.
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
    const char* dir;
    const char* key;
  } cases[] = {
      {"C:\\DOCS\\REPORT.DOC", "REPORT.DOC", "DOC", "C:\\DOCS\\", "DOC REPORT.DOC"},
      {"C:\\V1.0\\README", "README", "", "C:\\V1.0\\", "0\\R README"},  // key: the folder's dot
      {"C:\\FILE", "FILE", "", "C:\\", "    FILE"},
      {"FILE.TXT", "FILE.TXT", "TXT", "", "TXT FILE.TXT"},
      {"\\\\SRV\\SHARE\\F.DOC", "F.DOC", "DOC", "\\\\SRV\\SHARE\\", "DOC F.DOC"},
      {"C:\\A\\B.HTML", "B.HTML", "HTM", "C:\\A\\", "HTM B.HTML"},
      {"C:\\A\\.profile", ".profile", "pro", "C:\\A\\", "pro .profile"},
      {"C:\\A\\X.", "X.", "", "C:\\A\\", "    X."},
      {"C:\\A\\", "", "", "C:\\A\\", "    "},
      {"\\X", "X", "", "", "    X"},
      {"", "", "", "", "    "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Path_File_Name(c.path).view(), c.name) << c.path;
    EXPECT_EQ(Path_Extension(c.path).view(), c.ext) << c.path;
    EXPECT_EQ(Path_Directory(c.path).view(), c.dir) << c.path;
    EXPECT_EQ(Path_Ext_Name_Key(c.path).view(), c.key) << c.path;
  }
  for (const char* p : {"C:\\X", "\\\\S\\S\\LONG~1", "anything at all"})
    EXPECT_EQ(Path_Long_To_Short(p).view(), p);
}

class PathFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State<DosFilesState>() = DosFilesState{};
    dir_ = test::MakeTempDir("paths");
    ASSERT_TRUE(plat::SetDriveRoot('T', dir_));
    // The names are stored in mixed case, so lookups in capitals show both that case is ignored
    // and that the stored spelling comes back.
    test::WriteFile(dir_ + "/Docs/Long Report.doc", "r");
    test::WriteFile(dir_ + "/Docs/Pack.zip", "PK");
    test::WriteFile(dir_ + "/Docs/.hidden", "h");
    test::WriteFile(dir_ + "/Home/Only In Home.txt", "h");
    test::WriteFile(dir_ + "/Bin/tool.exe", "t");
    test::WriteFile(dir_ + "/Bin/Sub/deep.exe", "d");
    ASSERT_EQ(plat::CurrentDirWin(&saved_cwd_), 0);
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    plat::SetCurrentDirWin(saved_cwd_);
    setenv("PATH", saved_path_.c_str(), 1);
    Inst_Values().home_folder.clear();
    plat::SetDriveRoot('T', "");
    plat::SetUncRoot("\\\\SRV\\SHARE", "");
  }
  std::string dir_, saved_cwd_, saved_path_;
};

TEST_F(PathFilesTest, FileExistsCountsOnlyPlainFiles) {
  EXPECT_TRUE(Path_File_Exists("T:\\DOCS\\LONG REPORT.DOC"));
  EXPECT_FALSE(Path_File_Exists("T:\\DOCS"));           // a folder
  EXPECT_FALSE(Path_File_Exists("T:\\Docs\\.hidden"));  // hidden
  EXPECT_FALSE(Path_File_Exists("T:\\Docs\\nothing"));
  EXPECT_FALSE(Path_File_Exists("Q:\\X"));
  EXPECT_NE(Dos_Error(), 0);  // the last search's result stays readable
}

TEST_F(PathFilesTest, SearchOrderIsNameEngineFolderCurrentFolderThenPath) {
  // Set with its "\" because Path_Search joins this folder and the name without adding one.
  Inst_Values().home_folder = ShortString("T:\\Home\\");
  ASSERT_EQ(plat::SetCurrentDirWin("T:\\Docs"), 0);
  const std::string native_bin = dir_ + "/Bin";
  // The first folder does not exist, so a match in Bin also shows that the walk goes on after a
  // folder without the file.
  setenv("PATH", ("/nonexistent:" + native_bin).c_str(), 1);
  const std::string bin = *plat::NativeToWin(native_bin);
  std::string cwd;
  ASSERT_EQ(plat::CurrentDirWin(&cwd), 0);

  // The found column tells which step matched: "ONLY IN HOME.TXT" gets the engine folder and
  // "tool.exe" the Bin folder, while "Sub\deep.exe" keeps its own folder part once behind Bin. The
  // spelling is that of the name asked for, not of the stored file.
  struct Case {
    std::string name;
    bool ok;
    std::string found;
  } cases[] = {
      {"T:\\Docs\\Pack.zip", true, "T:\\Docs\\Pack.zip"},  // found unchanged: unchanged
      {"pack.zip", true, "pack.zip"},                       // relative, in the current folder
      {"ONLY IN HOME.TXT", true, "T:\\Home\\ONLY IN HOME.TXT"},
      {"tool.exe", true, bin + "\\tool.exe"},
      {"Sub\\deep.exe", true, bin + "\\Sub\\deep.exe"},
      {".hidden", true, cwd + "\\.hidden"},  // the platform's search finds hidden files
      {"missing.exe", false, "missing.exe"},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    ShortString found;
    EXPECT_EQ(Path_Search(c.name, &found), c.ok) << c.name;
    EXPECT_EQ(found.view(), c.found) << c.name;
  }
  // A Windows-form list separated by ";".
  setenv("PATH", ("Q:\\none;" + bin + "\\Sub").c_str(), 1);
  ShortString found;
  // The ";" in PATH makes PathFolders split there, so the ":" after a drive letter does not break
  // a folder in two.
  EXPECT_TRUE(Path_Search("DEEP.EXE", &found));
  EXPECT_EQ(found.view(), bin + "\\Sub\\DEEP.EXE");

  // Mode 2 is set first so that the 0 read below must come from Path_Locate_File.
  Dos_Set_File_Mode(2);
  EXPECT_EQ(Path_Locate_File("deep.exe").view(), bin + "\\Sub\\deep.exe");
  EXPECT_EQ(Dos_File_Mode(), 0);
  EXPECT_EQ(Path_Locate_File("missing.exe").view(), "");
  EXPECT_EQ(Sys_Get_Env("PATH=").view(), "Q:\\none;" + bin + "\\Sub");
  setenv("KELM_LONG_VALUE", std::string(300, 'v').c_str(), 1);
  EXPECT_EQ(Sys_Get_Env("KELM_LONG_VALUE").view(), std::string(255, 'v'));
  EXPECT_EQ(Sys_Get_Env("KELM_NOT_SET").view(), "");
}

TEST_F(PathFilesTest, ShortToLongGivesTheNamesAsStoredAndKeepsTails) {
  // The share points to the same folder as drive T, so the UNC rows find the same files.
  ASSERT_TRUE(plat::SetUncRoot("\\\\SRV\\SHARE", dir_));
  // Rows without a drive, such as "BIN" and "\DOCS\LONG REPORT.DOC", need drive T at its root as
  // the current folder.
  ASSERT_EQ(plat::SetCurrentDirWin("T:\\"), 0);
  // In the "X.ZIP (A.TXT)" row the member is already cut off when the lookup fails, so only
  // returning the untouched input brings it back.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:", "C:"},
      {"C:\\", "C:\\"},
      {"T:\\DOCS\\LONG REPORT.DOC", "T:\\Docs\\Long Report.doc"},
      {"t:\\docs\\", "t:\\Docs\\"},
      {"T:\\DOCS\\PACK.ZIP (REPORT.DOC)", "T:\\Docs\\Pack.zip (REPORT.DOC)"},
      {"T:\\DOCS\\*.*", "T:\\Docs\\*.*"},
      {"T:\\DOCS\\*\\*.*", "T:\\Docs\\*\\*.*"},
      {"T:\\DOCS\\**\\*.*", "T:\\Docs\\**\\*.*"},
      {"T:\\NOPE\\LONG REPORT.DOC", "T:\\NOPE\\LONG REPORT.DOC"},      // unchanged
      {"T:\\NOPE\\X.ZIP (A.TXT)", "T:\\NOPE\\X.ZIP (A.TXT)"},          // tail included
      {"\\\\SRV\\SHARE\\DOCS\\LONG REPORT.DOC", "\\\\SRV\\SHARE\\Docs\\Long Report.doc"},
      {"\\\\srv\\share\\docs", "\\\\srv\\share\\Docs"},                // server and share as written
      {"\\\\SRV\\SHARE", "\\\\SRV\\SHARE"},
      {"DOCS\\LONG REPORT.DOC", "Docs\\Long Report.doc"},              // relative
      {"\\DOCS\\LONG REPORT.DOC", "\\Docs\\Long Report.doc"},          // stays rooted
      {"BIN", "Bin"},
  };
  for (const Case& c : cases) EXPECT_EQ(Path_Short_To_Long(c.in).view(), c.out) << c.in;
}

TEST_F(PathFilesTest, FoldersOfTheEngine) {
  Inst_Values().home_folder = ShortString("T:\\Home\\");
  EXPECT_EQ(Path_Engine_Folder().view(), "T:\\Home\\");
  ASSERT_EQ(plat::SetCurrentDirWin("T:\\Docs"), 0);
  std::string cwd;
  ASSERT_EQ(plat::CurrentDirWin(&cwd), 0);
  std::string upper = cwd + "\\";
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Path_Current_Dir().view(), upper);

  // This folder is not created: Path_App_Data_Folder builds a name and does not look on the disk.
  setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  EXPECT_EQ(Path_App_Data_Folder().view(), *plat::NativeToWin(dir_ + "/data") + "\\KELM Text Retrieval\\");
  unsetenv("XDG_DATA_HOME");

  Path_Set_Swap_Folder("T:\\SWAP");
  EXPECT_EQ(Path_Swap_Folder().view(), "T:\\SWAP\\");
  // Clearing must not leave a lone "\", and the index folder below must not get a second one.
  Path_Set_Swap_Folder("");
  EXPECT_EQ(Path_Swap_Folder().view(), "");
  Path_Set_Index_Folder("T:\\IDX\\");
  EXPECT_EQ(Path_Index_Folder().view(), "T:\\IDX\\");
  Path_Set_Index_Folder("");
}

}  // namespace
}  // namespace kelm
