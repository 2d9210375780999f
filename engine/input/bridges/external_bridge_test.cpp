#include "engine/input/bridges/external_bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/error.h"
#include "engine/core/config/format_registry.h"
#include "engine/core/config/index_config.h"
#include "engine/core/instance_state.h"
#include "tests/support/input_fixture.h"
#include "tests/support/module_standin.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

// The stand-in external module, loaded under the configured LOAD name.
class ExternalBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  // The document is closed while the module is still bound, because closing it calls into the
  // module.
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Ext_Bridge_Unload();
    Cfg().external_module = kCfgDefaultExternalModule;
    Cfg().foreign_file_system = false;
    Err_Set_Flag(false);
  }
  // Whichever library is given is placed under the same file name, so a test swaps builds without
  // another LOAD name. A failed ASSERT here leaves only Load, not the test that called it.
  void Load(const std::string& library = "libext_standin.so") {
    module_.Place(library, "libEXTSTANDIN.so");
    module_.Fn<void (*)()>("standin_reset")();
    Cfg().external_module = "EXTSTANDIN.DLL";
    Ext_Bridge_Load();
    ASSERT_TRUE(Ext_Bridge_Loaded());
  }
  void Add(const char* path, const char* text, uint32_t stamp = 0x34674A00) {
    module_.Fn<void (*)(const char*, const char*, uint32_t)>("standin_add")(path, text, stamp);
  }
  void Copy(const std::string& path) { module_.Fn<void (*)(const char*)>("standin_set_copy")(path.c_str()); }
  // The end code stays in the result, so an expected text finishes with \x1A.
  std::string Text_Of(const char* path) {
    if (!test::OpenForTest(path, kFmtExternal, 0)) return "<not open>";
    std::string s;
    for (int c : test::ReadCodes()) s += static_cast<char>(c);
    Line_Close_Document();
    return s;
  }
  // Format is set before each open because opening a foreign copy can replace it with the copy's
  // own format. The close follows a refused open too.
  int16_t Open(const char* path) {
    Rdr().Format = kFmtExternal;
    const int16_t r = Line_Open_Document(path);
    Line_Close_Document();
    return r;
  }
  test::ModuleStandin module_;
};

TEST_F(ExternalBridgeTest, BindingInitialisesAndRenamesTheFormatAndUnloadingFinalises) {
  Load();
  // The names entry shows the short name in force before the module replaced it, padded to 11
  // characters.
  EXPECT_EQ(module_.Log(), "initialize engine 0;names External   ;");
  EXPECT_EQ(Fmt_Short_Name(kFmtExternal).str(), "Standin    ");
  EXPECT_EQ(Fmt_Display_Name_Of(Fmt_Position_Of_Code(kFmtExternal)).str(), "Stand-in Docs");
  Ext_Bridge_Unload();
  EXPECT_FALSE(Ext_Bridge_Loaded());
  EXPECT_EQ(module_.Log(), "initialize engine 0;names External   ;finalize 0;wep;");
  EXPECT_EQ(Fmt_Short_Name(kFmtExternal).str(), "External   ");
}

TEST_F(ExternalBridgeTest, EachInstanceBindsAndFreesItsOwnLoad) {
  StateSet a;
  SetCurrentStateSet(&a);
  Load();
  Add("EXT-1", "kiwi");
  StateSet b(a);  // a new instance starts from a copy of the live state
  SetCurrentStateSet(&b);
  EXPECT_FALSE(Ext_Bridge_Loaded());
  Ext_Bridge_Unload();  // frees nothing of a's
  Ext_Bridge_Load();
  ASSERT_TRUE(Ext_Bridge_Loaded());
  Ext_Bridge_Unload();
  SetCurrentStateSet(&a);
  ASSERT_TRUE(Ext_Bridge_Loaded());
  EXPECT_EQ(Text_Of("EXT-1"), "kiwi\x1A");
  Ext_Bridge_Unload();
  SetCurrentStateSet(nullptr);
  // The unload that b makes before its own load leaves no entry. The second names entry reads
  // Standin because b copied a's state after the renaming. The finalize and wep of b come before
  // a's open, which still succeeds.
  EXPECT_EQ(module_.Log(),
            "initialize engine 0;names External   ;initialize engine 0;names Standin    ;finalize 0;"
            "wep;open EXT-1;close 0;finalize 0;wep;");
}

// The keywords CFG_Formats lists, with the display name of External.
std::string Listed_Formats() {
  unsigned char entries[62 * 60] = {};
  // The count goes in as -60, matching the 60 entries of 62 bytes in the buffer, and is read
  // afterwards as the number of entries. In each entry the display name starts at byte 0 and the
  // keyword at byte 40.
  int16_t count = -60;
  Cfg_Formats(&count, entries);
  std::string external;
  for (int16_t i = 0; i < count; ++i)
    if (std::string(reinterpret_cast<const char*>(entries + 62 * i + 40)) == "EXTERNAL")
      external = reinterpret_cast<const char*>(entries + 62 * i);
  return std::to_string(count) + " " + external;
}

TEST_F(ExternalBridgeTest, TheFormatListHasExternalWhileAModuleIsBound) {
  const std::string without = Listed_Formats();
  Load();
  const std::string with = Listed_Formats();
  // The string is the count, a space and the display name, so the part from the first space is the
  // name and stoi stops at that space.
  EXPECT_EQ(with.substr(with.find(' ')), " Stand-in Docs");
  EXPECT_EQ(std::stoi(with), std::stoi(without) + 1);
  Ext_Bridge_Unload();
  EXPECT_EQ(Listed_Formats(), without);
}

TEST_F(ExternalBridgeTest, AModuleWithoutNamesLeavesTheFormatNames) {
  Load("libext_standin_bare.so");
  EXPECT_EQ(module_.Log(), "initialize engine 0;");
  EXPECT_EQ(Fmt_Short_Name(kFmtExternal).str(), "External   ");
}

TEST_F(ExternalBridgeTest, DocumentsAreReadThroughTheModuleAndSeekPassesThePositions) {
  Load();
  Add("EXT-1", "alpha beta\r\x0E" "gamma");
  EXPECT_EQ(Text_Of("EXT-1"), "alpha beta\r\x0E" "gamma\x1A");
  ASSERT_TRUE(test::OpenForTest("EXT-1", kFmtExternal, 0));
  // The size is 10 for "alpha beta", 2 for the control codes and 5 for "gamma"; the end code is
  // not counted. Position 6 is then the "b", as positions start at 0.
  EXPECT_EQ(Rdr().DocumentSize, 17);
  Line_Seek(6, 0, 0);
  Line_Next_Char();
  EXPECT_EQ(Rdr().CurrentChar, 'b');
  Line_Close_Document();
  EXPECT_NE(module_.Log().find("open EXT-1;seek 0 6;close 0;"), std::string::npos) << module_.Log();
}

// The bare library binds and opens the document; its gap shows only when the seek needs a function
// it lacks.
TEST_F(ExternalBridgeTest, AMissingEntryPointRaisesTheModuleError) {
  Load("libext_standin_bare.so");
  Add("EXT-1", "alpha beta");
  ASSERT_TRUE(test::OpenForTest("EXT-1", kFmtExternal, 0));
  Line_Seek(6, 0, 0);
  EXPECT_TRUE(Err_Flag());
  EXPECT_NE(Err_Text_String().find(kExtModuleMissing), std::string::npos) << Err_Text_String();
}

TEST_F(ExternalBridgeTest, UnknownDocumentsAndAMissingModuleCannotBeOpened) {
  Load();
  EXPECT_EQ(Open("EXT-NONE"), 1);
  Ext_Bridge_Unload();
  // The bridge is unloaded first, so the next load has to look for the library again and finds
  // none.
  module_.Empty();
  Ext_Bridge_Load();
  EXPECT_FALSE(Ext_Bridge_Loaded());
  EXPECT_EQ(Open("EXT-1"), 1);
}

TEST_F(ExternalBridgeTest, ALoadNameWithAFolderIsRefused) {
  module_.Place("libext_standin.so", "libEXTSTANDIN.so");
  // The library is in place, so only the name can cause the refusal: a parent folder, an absolute
  // path, a drive letter without a separator, and a subfolder.
  for (const char* name : {"..\\EXTSTANDIN.DLL", "/tmp/EXTSTANDIN.DLL", "C:EXTSTANDIN.DLL", "sub/EXTSTANDIN"}) {
    Cfg().external_module = name;
    Ext_Bridge_Load();
    EXPECT_FALSE(Ext_Bridge_Loaded()) << name;
  }
}

TEST_F(ExternalBridgeTest, AForeignCopyIsReadInItsOwnFormatAndReleasedAtClose) {
  Load();
  Cfg().foreign_file_system = true;
  const ShortString copy = test::InputFixture("copy.htm", "<html><body><p>wombat <b>burrow</b></p></body></html>");
  Copy(copy.str());
  ASSERT_TRUE(test::OpenForTest("EXT-1", kFmtExternal, 0));
  EXPECT_EQ(Rdr().Format, kFmtHtml);
  std::string text;
  // Control codes and the end code are dropped, leaving only the printable text to search.
  for (int c : test::ReadCodes())
    if (c >= 32) text += static_cast<char>(c);
  EXPECT_NE(text.find("wombat"), std::string::npos) << text;
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
  EXPECT_EQ(module_.Log().find("release"), std::string::npos);
  Line_Close_Document();
  EXPECT_NE(module_.Log().find("request EXT-1;release " + copy.str() + ";"), std::string::npos) << module_.Log();
}

TEST_F(ExternalBridgeTest, WithoutTheModuleAForeignDocumentIsRefusedWithTheModuleError) {
  module_.Empty();
  Ext_Bridge_Load();
  Cfg().foreign_file_system = true;
  // A refused foreign document gives 2, where an ordinary external document without the module
  // gives 1.
  EXPECT_EQ(Open("EXT-1"), 2);
  EXPECT_NE(Err_Text_String().find(kExtModuleMissing), std::string::npos) << Err_Text_String();
}

TEST_F(ExternalBridgeTest, ForeignCopiesThatGiveNothingToReadAreRefused) {
  Load();
  Cfg().foreign_file_system = true;
  Copy("");
  EXPECT_EQ(Open("EXT-1"), 2);
  // The length is passed because the bytes include zeros, at which a plain literal would end. The
  // copy is released even though its open is refused.
  const ShortString junk = test::InputFixture("junk.bin", std::string("\x01\x02\x03\x00\x00\xFF", 6));
  Copy(junk.str());
  EXPECT_EQ(Open("EXT-1"), 2);
  EXPECT_NE(module_.Log().find("release " + junk.str() + ";"), std::string::npos) << module_.Log();
  // A copy named ".TXT" is text, whatever detection would say.
  const ShortString text = test::InputFixture("note.txt", "x");
  Copy(text.str());
  EXPECT_EQ(Open("EXT-1"), 0);
}

}  // namespace
}  // namespace kelm
