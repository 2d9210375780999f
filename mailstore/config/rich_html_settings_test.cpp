/*
 * Checks how the rich-HTML settings pass between the struct, the settings file and the registry. A
 * fixture test begins in a new folder with no settings file, so a load gives defaults or registry
 * values until the test writes or saves one. Files are laid down as exact text and results
 * compared field by field, which pins both the key spellings and the reading of odd values. The
 * registry outlives a single test, so the fixture deletes its key afterwards.
 */
#include "mailstore/config/rich_html_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/rich_html_defaults.h"
#include "tests/support/test_env.h"

namespace kelm::mail {
namespace {

class RichHtml : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kelm::test::MakeTempDir("rich");
    // The settings code is given the Windows form of the path, while File and SetFile reach the
    // same file by its native path, so both must end in kelmrhtm.cfg under dir_.
    path_ = RichHtmlFilePath(kelm::test::WinPath(dir_));
  }
  void TearDown() override { plat::RegDeleteKey(plat::RegRoot::kCurrentUser, "Software\\KELM"); }
  std::string File() const { return kelm::test::ReadFile(dir_ + "/kelmrhtm.cfg"); }
  void SetFile(const std::string& text) const { kelm::test::WriteFile(dir_ + "/kelmrhtm.cfg", text); }
  // Returns void because the ASSERT macros need it; a failure in here ends this helper only, and
  // the calling test runs on.
  static void Registry(std::initializer_list<std::pair<const char*, const char*>> values) {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::RegRoot::kCurrentUser, kDynamicHtmlKey), plat::kRegOk);
    for (const auto& [name, value] : values) ASSERT_EQ(key.WriteString(name, value), plat::kRegOk);
  }

  std::string dir_, path_;
};

TEST(RichHtmlPaths, FileAndHomeFolder) {
  EXPECT_EQ(RichHtmlFilePath("C:\\kelm\\"), "C:\\kelm\\kelmrhtm.cfg");
  EXPECT_EQ(RichHtmlFilePath("C:\\kelm"), "C:\\kelm\\kelmrhtm.cfg");
  SetRichHtmlHomeFolder("C:\\kelm");
  EXPECT_EQ(RichHtmlHomeFolder(), "C:\\kelm\\");
  SetRichHtmlHomeFolder("C:\\kelm\\");
  EXPECT_EQ(RichHtmlHomeFolder(), "C:\\kelm\\");
  // An empty folder still gets its closing backslash, and 300 characters come back as 255.
  SetRichHtmlHomeFolder("");
  EXPECT_EQ(RichHtmlHomeFolder(), "\\");
  SetRichHtmlHomeFolder(std::string(300, 'a'));
  EXPECT_EQ(RichHtmlHomeFolder().size(), 255u);
}

TEST_F(RichHtml, DefaultsGiveTheThirtyRows) {
  const RichHtmlSettings s = LoadRichHtmlSettings(path_);
  EXPECT_EQ(s, RichHtmlSettings());
  ASSERT_EQ(SaveSettingsToFile(path_, s), 0);
  // Compared byte for byte, so a change to a default, a key name or the order of rows must be
  // matched in kDefaultRichHtmlFile.
  EXPECT_EQ(File(), kelm::test::kDefaultRichHtmlFile);
  // Read back, the file gives the same settings.
  EXPECT_EQ(LoadRichHtmlSettings(path_), s);
}

TEST_F(RichHtml, TextsAreStoredAsOneLine) {
  RichHtmlSettings s;
  // CR and LF each turn into one space, hence the two between the tags; a raw line break would
  // split the value over two lines of the file.
  s.HTMLStart = "<body>\r\n<h1>Top</h1>";
  s.TocHx = "a\tb";
  s.Hx = "<hr>";
  ASSERT_EQ(SaveSettingsToFile(path_, s), 0);
  const std::string file = File();
  EXPECT_NE(file.find("szMainTop=<body>  <h1>Top</h1>\r\n"), std::string::npos) << file;
  // TocHx is one setting but is written under six keys, szTOC_H1 to szTOC_H6; Hx likewise goes to
  // each key of the next loop.
  for (int n = 1; n <= 6; ++n)
    EXPECT_NE(file.find("szTOC_H" + std::to_string(n) + "=a b\r\n"), std::string::npos) << n;
  for (const char* key : {"szFirstH1Start", "szMiddleH1Start", "szLastH1Start", "szH2HTML", "szH6HTML"})
    EXPECT_NE(file.find(std::string(key) + "=<hr>\r\n"), std::string::npos) << key;
  // Reading back gives the flattened texts, so these settings do not equal the ones saved.
  const RichHtmlSettings back = LoadRichHtmlSettings(path_);
  EXPECT_EQ(back.HTMLStart, "<body>  <h1>Top</h1>");
  EXPECT_EQ(back.TocHx, "a b");
}

TEST_F(RichHtml, ReadingYesNoAndChoices) {
  // In these rows only the word true, in any case, turns a flag on. Another value gives false
  // rather than the default: EnableEmptyRows is true when nothing sets it, yet 1 makes it false.
  const struct {
    const char* line;
    bool RichHtmlSettings::*flag;
    bool expected;
  } flags[] = {
      {"bSupportColumnHeadings=true", &RichHtmlSettings::SheetColumnHeadings, true},
      {"bSupportRowHeadings=TRUE", &RichHtmlSettings::SheetRowHeadings, true},
      {"bEnableEmptyRows=1", &RichHtmlSettings::EnableEmptyRows, false},
      {"bGenerateURLs=yes", &RichHtmlSettings::GenerateURLs, false},
      {"bSupportFontFace=", &RichHtmlSettings::GenFACE, false},
      {"bUseDocumentColors=False", &RichHtmlSettings::KeepColor, false},
  };
  for (const auto& f : flags) {
    SCOPED_TRACE(f.line);
    SetFile(std::string("[KVHTMLOptionsEx]\r\n") + f.line + "\r\n");
    EXPECT_EQ(LoadRichHtmlSettings(path_).*f.flag, f.expected);
  }
  // Choices are stored by name, matched without regard to case, and held as an index. Fields that
  // a row leaves out show the defaults: 1 for both graphic types, 0 for the border. The last row
  // has a number where a name belongs, so the border stays 0.
  const struct {
    const char* lines;
    int raster, vector, border;
  } choices[] = {
      {"OutputRasterGraphicType=KVGFX_png\r\n", 2, 1, 0},
      {"OutputRasterGraphicType=KVGFX_BMP\r\nOutputVectorGraphicType=kvgfx_java\r\n", 1, 5, 0},
      {"SATableBorder=sa_border\r\n", 1, 1, 2},
      {"SATableBorder=2\r\n", 1, 1, 0},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(c.lines);
    SetFile(std::string("[KVHTMLOptionsEx]\r\n") + c.lines);
    const RichHtmlSettings s = LoadRichHtmlSettings(path_);
    EXPECT_EQ(s.GraphicRasterType, c.raster);
    EXPECT_EQ(s.GraphicVectorType, c.vector);
    EXPECT_EQ(s.TableBorder, c.border);
  }
  // A resolution is held as four characters: 1200 fills them, while 72x keeps its digits and is
  // padded with two spaces. A row count without digits reads as 0.
  SetFile("[KVHTMLOptionsEx]\r\ncxVectorToRasterXRes=1200\r\ncxVectorToRasterYRes=72x\r\nnRowsBeforeSplit=many\r\n");
  const RichHtmlSettings s = LoadRichHtmlSettings(path_);
  EXPECT_EQ(s.GraphicXRes, "1200");
  EXPECT_EQ(s.GraphicYRes, "72  ");
  EXPECT_EQ(s.RowsBeforeSplit, 0);
}

TEST_F(RichHtml, AnExistingFileKeepsItsOrderAndOtherLines) {
  SetFile("; written by hand\r\n[KVHTMLOptionsEx]\r\nSATableBorder=SA_Border\r\nExtra=kept\r\n"
          "bTabsToTables=TRUE\r\n[KVHTMLTemplateEx]\r\nszUserSummary=x\r\n");
  RichHtmlSettings s = LoadRichHtmlSettings(path_);
  EXPECT_EQ(s.TableBorder, 2);
  EXPECT_TRUE(s.TabsToTables);
  s.TableBorder = 1;
  ASSERT_EQ(SaveSettingsToFile(path_, s), 0);
  const std::string file = File();
  // A search by rfind from position 0 can match at the front only, so this tests that the file
  // begins with this text.
  EXPECT_EQ(file.rfind("; written by hand\r\n[KVHTMLOptionsEx]\r\nSATableBorder=SA_NoBorder\r\nExtra=kept\r\n"
                       "bTabsToTables=TRUE\r\n",
                       0),
            0u)
      << file;
  EXPECT_LT(file.find("[KVHTMLOptionsEx]"), file.find("[KVHTMLTemplateEx]"));
  // The x laid down above is replaced on saving, and a key the file lacked, such as
  // bUseDocumentFontInfo, is added.
  EXPECT_NE(file.find("[KVHTMLTemplateEx]\r\nszUserSummary=<META"), std::string::npos) << file;
  EXPECT_NE(file.find("bUseDocumentFontInfo=TRUE"), std::string::npos);
}

TEST_F(RichHtml, RegistryIsReadOnlyWhileNoFileExists) {
  // Value names here differ from the file's keys: GraphicRasterType is OutputRasterGraphicType
  // there.
  Registry({{"SheetColumnHeadings", "1"}, {"GenerateURLs", "0"}, {"GraphicRasterType", "4"},
            {"GraphicVectorType", "9"}, {"TableBorder", "1"}, {"GraphicXRes", "300"},
            {"RowsBeforeSplit", "25"}, {"HTMLStart", "<b>"}, {"Hx", "<hr>"}, {"KeepFont", "x"}});
  ASSERT_TRUE(DynamicHtmlKeyExists());
  RichHtmlSettings s = LoadRichHtmlSettings(path_);
  EXPECT_TRUE(s.SheetColumnHeadings);
  EXPECT_FALSE(s.GenerateURLs);
  EXPECT_EQ(s.GraphicRasterType, 4);
  EXPECT_EQ(s.GraphicVectorType, 1) << "a choice outside the list keeps the default";
  EXPECT_EQ(s.TableBorder, 1);
  EXPECT_EQ(s.GraphicXRes, "300 ");
  EXPECT_EQ(s.GraphicYRes, "600 ") << "a missing resolution reads as 600";
  EXPECT_EQ(s.RowsBeforeSplit, 25);
  EXPECT_EQ(s.HTMLStart, "<b>");
  EXPECT_EQ(s.Hx, "<hr>");
  EXPECT_TRUE(s.KeepFont) << "a value that is no number keeps the default";
  EXPECT_TRUE(s.EnableEmptyRows);
  // Once the file exists the registry is no longer read, and never written.
  ASSERT_EQ(SaveSettingsToFile(path_, s), 0);
  // The registry now says 0 while the file saved above holds 4, so reading 4 shows that the file
  // wins.
  Registry({{"GraphicRasterType", "0"}});
  EXPECT_EQ(LoadRichHtmlSettings(path_).GraphicRasterType, 4);
  plat::RegKey key;
  ASSERT_EQ(key.Open(plat::RegRoot::kCurrentUser, kDynamicHtmlKey, plat::kRegRead), plat::kRegOk);
  std::string v;
  // Looks for the file's key name, which the helper never wrote; finding it would mean that the
  // save had put it there.
  EXPECT_FALSE(key.ReadString("OutputRasterGraphicType", &v));
}

TEST_F(RichHtml, AnUnwritableFolderLeavesNothingAndTellsWhy) {
  const std::string missing = RichHtmlFilePath(kelm::test::WinPath(dir_) + "no\\such");
  // A save does not create missing folders; it returns a nonzero code.
  EXPECT_NE(SaveSettingsToFile(missing, RichHtmlSettings()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

}  // namespace
}  // namespace kelm::mail
