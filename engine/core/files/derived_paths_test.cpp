/*
 * Checks the paths derived from a document path: the annotation file, and the file-system form of
 * an SQL record. The fixture resets the path state, installs a format hook that reads g_format,
 * and maps drive T to a temporary folder, where the SQL test puts its KELM.SQL. Hooks and drive
 * map outlast a test, so TearDown puts them back.
 */
#include "engine/core/files/derived_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/instance_state.h"
#include "engine/core/files/paths.h"
#include "platform/fs/drive_map.h"
#include "platform/fs/path_resolve.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

int16_t g_format = 0;
int16_t CurrentFormat() { return g_format; }

class DerivedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    State<PathState>() = PathState{};
    g_format = 0;
    // A null qualify hook selects the default, which puts relative paths under the index folder.
    Path_Set_Document_Hooks(nullptr, CurrentFormat);
    dir_ = test::MakeTempDir("derived");
    ASSERT_TRUE(plat::SetDriveRoot('T', dir_));
    ASSERT_EQ(plat::CurrentDirWin(&cwd_), 0);
  }
  void TearDown() override {
    Path_Set_Document_Hooks(nullptr, nullptr);
    State<PathState>() = PathState{};
    plat::SetDriveRoot('T', "");
  }
  std::string dir_, cwd_;
};

TEST_F(DerivedPathsTest, AnnotationFiles) {
  Path_Set_Index_Folder("C:\\IDX");
  struct Case {
    const char* drive;
    const char* path;
    std::string ann;
  } cases[] = {
      {"", "C:\\DOCS\\REPORT.DOC", "C:\\DOCS\\REPORT.ANN"},
      {"N:", "C:\\DOCS\\REPORT.DOC", "N:\\DOCS\\REPORT.ANN"},
      {"N:\\", "C:\\DOCS\\REPORT.DOC", "N:\\DOCS\\REPORT.ANN"},
      // The extension is cut within the file name only.
      {"", "C:\\V1.0\\README", "C:\\V1.0\\README.ANN"},
      {"", "C:\\V1.0\\README.TXT", "C:\\V1.0\\README.ANN"},
      {"", "C:\\A\\B.TAR.GZ", "C:\\A\\B.TAR.ANN"},
      {"", "C:\\DOCS\\.\\SUB\\..\\X.DOC", "C:\\DOCS\\X.ANN"},
      // Relative paths lie under the index folder.
      {"", "SUB\\X.DOC", "C:\\IDX\\SUB\\X.ANN"},
      // An archive member's file lies beside the archive, named after the member.
      {"", "C:\\DOCS\\PACK.ZIP (REPORT.DOC)", "C:\\DOCS\\REPORT.ANN"},
      {"", "C:\\DOCS\\PACK.ZIP (IN\\A.TXT)", "C:\\DOCS\\IN\\A.ANN"},
      {"", "C:\\DOCS\\PACK.ZIP (..\\..\\ETC\\X.TXT)", "C:\\DOCS\\ETC\\X.ANN"},
      {"", "C:\\DOCS\\PACK.ZIP (C:\\X.TXT)", "C:\\DOCS\\C\\X.ANN"},
      {"N:", "C:\\D\\P.ZIP (M.DOC)", "N:\\D\\M.ANN"},
      {"", "C:\\D\\X.ZIPART.DOC)", "C:\\D\\X.ZIPART.ANN"},  // no "(": not a member after all
  };
  // The drives "N:" and "N:\" must give the same path, so a backslash doubled at the join is
  // dropped. In member names drive colons and ".." parts vanish: "C:\X.TXT" becomes C\X beside the
  // archive.
  for (const Case& c : cases) {
    Path_Set_Annotation_Drive(c.drive);
    EXPECT_EQ(Path_Annotation_File(c.path).view(), c.ann) << c.drive << " " << c.path;
  }
  Path_Set_Annotation_Drive("");
  // A very long path keeps its ".ANN".
  const std::string longp = "C:\\" + std::string(260, 'x') + ".DOC";
  // The stem is cut to 251 characters before ".ANN" is added, which makes 255.
  const ShortString ann = Path_Annotation_File(longp);
  EXPECT_EQ(ann.size(), 255u);
  EXPECT_EQ(ann.view().substr(251), ".ANN");
}

TEST_F(DerivedPathsTest, SqlRecordsNameFilesInsideTheirFolder) {
  const std::string idx = *plat::NativeToWin(dir_ + "/idx") + "\\";
  test::WriteFile(dir_ + "/idx/KELM.SQL",
                  "[Orders]\r\nDB=T:\\DATA\\ORDERS.MDB\r\n[Empty]\r\nDB=\r\n");
  Path_Set_Index_Folder(idx);
  struct Case {
    const char* path;
    std::string name;
  } cases[] = {
      {"Orders: 1234 ", "T:\\DATA\\1234."},
      {"orders:1234", "T:\\DATA\\1234."},  // sections ignore case
      {"Empty:77", idx + "77."},
      {"Unknown:77", idx + "77."},
      {"Orders:..\\..\\evil", "T:\\DATA\\.._.._evil."},
      {"Orders:..", "T:\\DATA\\__."},
      {"Orders:", "T:\\DATA\\_."},
      {"Orders:a:b/c", "T:\\DATA\\a_b_c."},
      {"NOCOLON", "NOCOLON"},
  };
  // The path splits at its first colon only, so "a:b/c" is one record and becomes a_b_c. A record
  // of nothing but dots turns into as many underscores, and an empty one into a single underscore.
  // A missing or empty DB value falls back to the index folder.
  for (const Case& c : cases) EXPECT_EQ(Path_Sql_Document_Name(c.path).view(), c.name) << c.path;

  // Under the SQL format the annotation file is the record's.
  g_format = kFormatSqlSource;
  // The path is passed through as it is, because the default hook would put the index folder in
  // front of the section name.
  Path_Set_Document_Hooks([](std::string_view p) { return ShortString(p); }, CurrentFormat);
  // The record form "T:\DATA\1234." ends in a dot, and that dot is where the extension is cut.
  EXPECT_EQ(Path_Annotation_File("Orders: 1234").view(), "T:\\DATA\\1234.ANN");
  EXPECT_EQ(Path_Annotation_File("Orders:..").view(), "T:\\DATA\\__.ANN");
}

}  // namespace
}  // namespace kelm
