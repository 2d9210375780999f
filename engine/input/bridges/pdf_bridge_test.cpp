#include "engine/input/bridges/pdf_bridge.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/error.h"
#include "engine/core/config/index_config.h"
#include "engine/input/input_settings.h"
#include "tests/support/input_fixture.h"
#include "tests/support/module_standin.h"

namespace kelm {
namespace {

// The stand-in PDF filter, loaded as KELMPDF3 from a folder of its own.
class PdfBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Err_Set_Flag(false);
    pdf_ = test::InputFixture("doc.pdf", "%PDF-1.4 stand-in bytes");
  }
  void TearDown() override {
    // Closed while the module is still loaded, because closing the document calls into it.
    if (Rdr().document_open) Line_Close_Document();
    Pdf_Bridge_Unload();
    Cfg().meta_titles = false;
    Cfg().language = 0;
    Input_Settings().document_properties = false;
    Err_Set_Flag(false);
  }
  void Place(const std::string& library = "libpdf_standin.so") {
    module_.Place(library, "libKELMPDF3.so");
    module_.Fn<void (*)()>("standin_reset")();
  }
  void Add(const char* path, const char* text, const char* title = "") {
    module_.Fn<void (*)(const char*, const char*, const char*)>("standin_add")(path, text, title);
  }
  // Opens through the line layer as format 51. A failed open is closed at once, so the next Open
  // starts with nothing open.
  int16_t Open(const ShortString& path) {
    Rdr().Format = kFmtPdf;
    const int16_t r = Line_Open_Document(path);
    if (r != 0) Line_Close_Document();
    return r;
  }
  std::string Text() {
    std::string s;
    for (int c : test::ReadCodes()) s += static_cast<char>(c);
    return s;
  }
  test::ModuleStandin module_;
  ShortString pdf_;
};

// Language 0x83 arrives as 3, its low seven bits. The load commands 1 and 11 come once: the second
// open begins with command 30 directly after the close, and the properties command changes from 21
// to 20.
TEST_F(PdfBridgeTest, TheModuleIsToldTheLanguageAndSwitchBeforeEachOpen) {
  Place();
  Add("doc.pdf", "kiwi text");
  Cfg().language = 0x83;
  ASSERT_EQ(Open(pdf_), 0);
  EXPECT_EQ(Rdr().DocumentSize, 9);
  EXPECT_EQ(Text(), "kiwi text\x1A");
  Line_Close_Document();
  EXPECT_EQ(module_.Log(), "mux 1;mux 11 14;mux 30 " + pdf_.str() + " -1;mux 22 3;mux 21;open;close 0;");
  Input_Settings().document_properties = true;
  ASSERT_EQ(Open(pdf_), 0);
  Line_Close_Document();
  EXPECT_NE(module_.Log().find(";close 0;mux 30 " + pdf_.str() + " -1;mux 22 3;mux 20;open;close 0;"),
            std::string::npos)
      << module_.Log();
}

TEST_F(PdfBridgeTest, APathTheModuleTakesIsNotOpenedByTheEngine) {
  Place();
  module_.Fn<void (*)(int)>("standin_takes_path")(1);
  Add("gone.pdf", "moa");
  const ShortString missing("C:\\no\\such\\gone.pdf");
  ASSERT_EQ(Open(missing), 0);
  // The module's yes made the engine skip its own open, so there is no file although the open
  // succeeded.
  EXPECT_EQ(Rdr().file, nullptr);
  EXPECT_EQ(Text(), "moa\x1A");
  // Without the module's word the engine opens the file, and a missing one fails.
  module_.Fn<void (*)(int)>("standin_takes_path")(0);
  Line_Close_Document();
  EXPECT_EQ(Open(missing), 1);
}

TEST_F(PdfBridgeTest, TitlesComeFromTheMetaEntryCutTo150) {
  Place();
  const std::string long_title(200, 'T');
  Add("doc.pdf", "x", long_title.c_str());
  ASSERT_EQ(Open(pdf_), 0);
  EXPECT_EQ(Rdr().DocumentTitle.str(), "");  // meta titles off
  Line_Close_Document();
  Cfg().meta_titles = true;
  ASSERT_EQ(Open(pdf_), 0);
  EXPECT_EQ(Rdr().DocumentTitle.str(), std::string(150, 'T'));
  // The module is asked for 255 characters; the cut to 150 is the bridge's own.
  EXPECT_NE(module_.Log().find("meta TITLE 255;"), std::string::npos);
}

TEST_F(PdfBridgeTest, AModuleWithoutMetaGivesEmptyTitles) {
  Place("libpdf_standin_nometa.so");
  Add("doc.pdf", "x", "A Title");
  Cfg().meta_titles = true;
  ASSERT_EQ(Open(pdf_), 0);
  EXPECT_EQ(Rdr().DocumentTitle.str(), "");
  EXPECT_FALSE(Err_Flag());
}

TEST_F(PdfBridgeTest, ADocumentTheModuleRefusesOrAMissingModuleCannotBeOpened) {
  Place();
  EXPECT_EQ(Open(pdf_), 1);
  EXPECT_EQ(Rdr().file, nullptr);  // the engine's open of the file was closed
  Pdf_Bridge_Unload();
  module_.Empty();
  EXPECT_EQ(Open(pdf_), 1);
  EXPECT_FALSE(Pdf_Bridge_Loaded());
  // A file that is no filter module at all counts as missing.
  test::ModuleStandin not_a_filter;
  not_a_filter.Place("libFAKEMOD.so", "libKELMPDF3.so");
  EXPECT_EQ(Open(pdf_), 1);
  EXPECT_FALSE(Pdf_Bridge_Loaded());
  EXPECT_FALSE(Err_Flag());
}

TEST_F(PdfBridgeTest, SeekPassesThePositionsToTheModule) {
  Place();
  Add("doc.pdf", "tui bird");
  ASSERT_EQ(Open(pdf_), 0);
  // Counting from 0, position 4 of "tui bird" is the b.
  Line_Seek(4, 0, 0);
  Line_Next_Char();
  EXPECT_EQ(Rdr().CurrentChar, 'b');
  EXPECT_NE(module_.Log().find("seek 4;"), std::string::npos);
}

}  // namespace
}  // namespace kelm
