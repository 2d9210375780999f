#include "engine/input/rich_html.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/core/instance_values.h"
#include "engine/core/files/paths.h"
#include "engine/core/files/temp_files.h"
#include "engine/input/bridges/viewer_formats.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/zip_writer.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// The entries of the engine's private temporary folder.
std::vector<std::string> Temp_Entries() {
  std::vector<std::string> out;
  const std::string folder = Temp_Private_Folder_Native();
  if (folder.empty() || !fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class RichHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = test::MakeTempDir("richidx");
    engine_ = test::MakeTempDir("richhome");
    Path_Set_Index_Folder(test::WinPath(index_));
    saved_home_ = Inst_Values().home_folder;
    Inst_Values().home_folder = ShortString(test::WinPath(engine_));
    Engine_Settings().next_rich_conversion_marked = false;
    Err_Set_Flag(false);  // an earlier test's error stops member extraction
    before_ = Temp_Entries();
  }
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Kvhtml_Unload_Server();
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
    Path_Set_Index_Folder("");
    Inst_Values().home_folder = saved_home_;
    Engine_Settings().next_rich_conversion_marked = false;
  }
  // Puts the stand-in server (and, when asked, the utility library's
  // WYSHTML) in a module folder of its own.
  void Install_Server(bool utility = false) {
    const std::string folder = test::MakeTempDir("richmod");
    const std::string lib = folder + "/libHTMSERV.so";
    fs::copy_file(test::BinaryDir() + "/libhtml_server_standin.so", lib);
    if (utility) fs::copy_file(lib, folder + "/libKELMU632.so");
    plat::SetModuleFolder(folder);
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr);
    reinterpret_cast<void (*)()>(dlsym(standin_, "standin_reset"))();
  }
  std::string Log() const {
    return standin_ ? reinterpret_cast<const char* (*)()>(dlsym(standin_, "standin_log"))() : "";
  }
  ShortString Document(const std::string& name, const std::string& bytes) {
    test::WriteFile(index_ + "/" + name, bytes);
    return ShortString(test::WinPath(index_) + name);
  }

  std::string index_, engine_;
  ShortString saved_home_;
  std::vector<std::string> before_;
  void* standin_ = nullptr;
};

TEST(ViewerFormatsTest, DefaultSet) {
  Wys_Read_Extra_Formats();
  for (int f : {2, 6, 20, 25, 30, 42, 49, 52, 57}) EXPECT_TRUE(Wys_Is_Viewer_Format(f)) << f;
  for (int f : {0, 1, 3, 41, 50, 60, 61, 71, 72, 255, -1}) EXPECT_FALSE(Wys_Is_Viewer_Format(f)) << f;
}

// Without the server the document is read in its own format, and the
// option is dropped.
TEST_F(RichHtmlTest, NoServerReadsTheDocumentAsItIs) {
  const ShortString doc = Document("a.htm", "<html><body><p>plain page</p></body></html>");
  ASSERT_TRUE(test::OpenForTest(doc, 49, kOptHtml));
  EXPECT_EQ(Rdr().Format, 49);
  EXPECT_EQ(Rdr().Options & kOptHtml, 0);
  EXPECT_FALSE(Rdr().rich_converted);
  EXPECT_EQ(test::ReadWords(), "plain page");
  Line_Close_Document();
  EXPECT_EQ(Temp_Entries(), before_);
}

TEST_F(RichHtmlTest, ConvertedDocumentIsReadAsRawHtmlAndRemovedAtClose) {
  Install_Server();
  test::WriteFile(index_ + "/kelmrhtm.cfg", "[Graphics]\r\n");
  const ShortString doc = Document("letter.rtf", "dear ann");
  ASSERT_TRUE(test::OpenForTest(doc, 20, kOptHtml));
  EXPECT_TRUE(Rdr().rich_converted);
  EXPECT_EQ(Rdr().Format, 50);
  EXPECT_EQ(Rdr().original_format, 20);
  EXPECT_NE(Rdr().Options & kOptWideLines, 0);
  EXPECT_EQ(Rdr().LineWidth, 160);
  const std::string html = Rdr().DocumentPath.str();
  EXPECT_TRUE(html.ends_with("\\KLH.htm")) << html;
  std::string native;
  ASSERT_EQ(plat::ResolvePath(html, plat::ResolveMode::kExisting, &native), 0);
  const std::string folder = fs::path(native).parent_path().string();
  EXPECT_TRUE(fs::exists(folder + "/pic_1.gif"));
  // The HTML file carries the date of the document.
  plat::FileInfo a, b;
  ASSERT_EQ(plat::GetFileInfo(doc.view(), &a), 0);
  ASSERT_EQ(plat::GetFileInfo(html, &b), 0);
  EXPECT_EQ(a.dos_time, b.dos_time);
  // Markup is shown but not indexed.
  EXPECT_EQ(test::ReadWords(), "Converted dear ann");
  Line_Close_Document();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(Temp_Entries(), before_);
  // The server was told where the viewer files are, the input, where the
  // pictures go and the settings file of the index folder.
  std::string doc_native;
  ASSERT_EQ(plat::ResolvePath(doc.view(), plat::ResolveMode::kExisting, &doc_native), 0);
  EXPECT_EQ(Log(), "pszKeyViewDir " + engine_ + "/viewer32\npszInputFile " + doc_native + "\npszPicURL " + folder +
                       "/\nUpdateFromIniFile " + index_ + "/kelmrhtm.cfg\nConvertFileToFile " + native + "\n");
}

TEST_F(RichHtmlTest, FormatsThatAreNotConverted) {
  Install_Server();
  struct Row {
    int format;
    uint16_t options;
  } rows[] = {{2, kOptHtml}, {8, kOptHtml}, {40, kOptHtml}, {20, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    const ShortString doc = Document("t.txt", "{\\rtf1 some words}");
    Rdr().Format = static_cast<TDocumentFormat>(row.format);
    Rdr().Options = row.options;
    Line_Open_Document(doc);
    EXPECT_FALSE(Rdr().rich_converted);
    Line_Close_Document();
  }
  EXPECT_EQ(Log(), "");
}

TEST_F(RichHtmlTest, FailedConversionReadsTheDocumentAsItIs) {
  Install_Server();
  const ShortString doc = Document("bad.htm", "<html><body>FAILME now</body></html>");
  ASSERT_TRUE(test::OpenForTest(doc, 49, kOptHtml));
  EXPECT_EQ(Rdr().Format, 49);
  EXPECT_EQ(Rdr().Options & kOptHtml, 0);
  EXPECT_EQ(test::ReadWords(), "FAILME now");
  Line_Close_Document();
  EXPECT_EQ(Temp_Entries(), before_);
}

// After KELM_Multiplex 102 one conversion is marked: its close removes the
// HTML file and leaves the pictures to the caller; the next is plain again.
TEST_F(RichHtmlTest, MarkedConversion) {
  Install_Server();
  const ShortString doc = Document("m.rtf", "marked words");
  Engine_Settings().next_rich_conversion_marked = true;
  ASSERT_TRUE(test::OpenForTest(doc, 20, kOptHtml));
  const std::string html = Rdr().DocumentPath.str();
  EXPECT_TRUE(html.ends_with("\\K~L.htm")) << html;
  EXPECT_FALSE(Engine_Settings().next_rich_conversion_marked);
  std::string native;
  ASSERT_EQ(plat::ResolvePath(html, plat::ResolveMode::kExisting, &native), 0);
  Line_Close_Document();
  EXPECT_FALSE(fs::exists(native));
  const std::string folder = fs::path(native).parent_path().string();
  EXPECT_TRUE(fs::exists(folder + "/pic_1.gif"));
  fs::remove_all(folder);
  ASSERT_TRUE(test::OpenForTest(doc, 20, kOptHtml));
  EXPECT_TRUE(Rdr().DocumentPath.view().ends_with("\\KLH.htm"));
  Line_Close_Document();
  EXPECT_EQ(Temp_Entries(), before_);
}

// A member of an archive is converted from a temporary copy, erased after.
TEST_F(RichHtmlTest, ArchiveMemberIsConvertedFromACopy) {
  Install_Server();
  test::ZipWriter w;
  w.Add(test::ZipEntry("NOTE.RTF", "zipped words"));
  test::WriteFile(index_ + "/pack.zip", w.Build());
  const ShortString member(test::WinPath(index_) + "pack.zip (NOTE.RTF)");
  ASSERT_TRUE(test::OpenForTest(member, 20, kOptHtml));
  EXPECT_EQ(test::ReadWords(), "Converted zipped words");
  Line_Close_Document();
  const std::string log = Log();
  const size_t at = log.find("pszInputFile ");
  ASSERT_NE(at, std::string::npos);
  const std::string input = log.substr(at + 13, log.find('\n', at) - at - 13);
  EXPECT_NE(input.find(Temp_Private_Folder_Native()), std::string::npos) << input;
  EXPECT_FALSE(fs::exists(input));
  EXPECT_EQ(Temp_Entries(), before_);
}

// With no settings file in either folder the utility library writes one in
// the engine's folder before the conversion.
TEST_F(RichHtmlTest, SettingsFileIsWrittenWhenMissing) {
  Install_Server(true);
  const ShortString doc = Document("s.rtf", "settings words");
  ASSERT_TRUE(test::OpenForTest(doc, 20, kOptHtml));
  Line_Close_Document();
  // The copy loaded as the utility library wrote it (mode 2).
  EXPECT_EQ(test::ReadFile(engine_ + "/kelmrhtm.cfg"), "[Graphics]\r\nTYPE=GIF\r\n");
  EXPECT_NE(Log().find("UpdateFromIniFile " + engine_ + "/kelmrhtm.cfg\n"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kelm
