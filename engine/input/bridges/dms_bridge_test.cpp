/*
 * Tests the document-management bridge against a test module that logs its calls and serves
 * documents from a temporary folder. The fixture places the module, adds documents to it and opens
 * them through the line layer, so the tests cover loading and set-up as well as reading, closing
 * and failure.
 */
#include "engine/input/bridges/dms_bridge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/core/error.h"
#include "engine/core/files/paths.h"
#include "tests/support/input_fixture.h"
#include "tests/support/module_standin.h"

namespace kelm {
namespace {

// The stand-in document-management module, writing its local files to a
// folder of the test.
class DmsBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Err_Set_Flag(false);
    files_ = test::MakeTempDir("dmsfiles");
    Path_Set_Index_Folder("C:\\idx\\a\\");
  }
  void TearDown() override {
    // The document is closed while the module is still loaded; only then is the bridge unloaded,
    // so the next test starts without a module.
    if (Rdr().document_open) Line_Close_Document();
    Dms_Bridge_Unload();
  }
  void Place(const std::string& sub = {}) {
    module_.Place("libdms_standin.so", "libKELMDMS.so", sub);
    // The functions are looked up in the placed library, so Place has to run before Add or any use
    // of the log.
    module_.Fn<void (*)(const char*)>("standin_reset")(files_.c_str());
  }
  void Add(const char* ref, const char* text, int format, int temporary) {
    module_.Fn<void (*)(const char*, const char*, int32_t, int32_t, uint32_t)>("standin_add")(ref, text, format,
                                                                                             temporary, 0x34674A00);
  }
  int16_t Open(const char* path, int format = 2) {
    Rdr().Format = static_cast<TDocumentFormat>(format);
    const int16_t r = Line_Open_Document(path);
    // A failed open is closed here, so callers close only after a result of 0.
    if (r != 0) Line_Close_Document();
    return r;
  }
  std::string Text() {
    std::string s;
    for (int c : test::ReadCodes())
      if (c >= 32) s += static_cast<char>(c);
    return s;
  }
  test::ModuleStandin module_;
  std::string files_;
};

TEST_F(DmsBridgeTest, TheModuleIsSetUpAgainOnlyForAnotherFolder) {
  Place();
  ASSERT_TRUE(Dms_Bridge_Load("C:\\idx\\a\\"));
  // The repeated call must add nothing to the log, since the folder is the same.
  ASSERT_TRUE(Dms_Bridge_Load("C:\\idx\\a\\"));
  EXPECT_EQ(module_.Log(), "init C:\\idx\\a\\KELM.DMS;");
  ASSERT_TRUE(Dms_Bridge_Load("C:\\idx\\b\\"));
  EXPECT_EQ(module_.Log(), "init C:\\idx\\a\\KELM.DMS;uninit;init C:\\idx\\b\\KELM.DMS;");
  Dms_Bridge_Unload();
  EXPECT_EQ(module_.Log(), "init C:\\idx\\a\\KELM.DMS;uninit;init C:\\idx\\b\\KELM.DMS;uninit;");
}

TEST_F(DmsBridgeTest, AModuleInTheDmsSubFolderIsFound) {
  Place("DMS");
  EXPECT_TRUE(Dms_Bridge_Load("C:\\idx\\a\\"));
}

TEST_F(DmsBridgeTest, WithoutTheModuleOrWithAnIncompleteOneItemsCannotBeOpened) {
  module_.Empty();
  EXPECT_FALSE(Dms_Bridge_Load("C:\\idx\\a\\"));
  EXPECT_EQ(Open("DMS: doc-1"), 1);
  // A library now exists under the module's name, so this load has to fail for what the library
  // lacks and not for its absence.
  module_.Place("libFAKEMOD.so", "libKELMDMS.so");
  EXPECT_FALSE(Dms_Bridge_Load("C:\\idx\\a\\"));
}

TEST_F(DmsBridgeTest, AnItemIsReadFromItsLocalFileAndATemporaryCopyGoesAtClose) {
  Place();
  Add("doc-1", "penguin colony\r\n", 2, 1);
  Add("doc-2", "albatross nest\r\n", 2, 0);
  ASSERT_EQ(Open("DMS: doc-1"), 0);
  EXPECT_EQ(Text(), "penguin colony");
  const std::string copy = files_ + "/item0-copy.txt";
  // The copy has to exist while the document is open; otherwise its absence after the close would
  // prove nothing.
  EXPECT_EQ(access(copy.c_str(), F_OK), 0);
  Line_Close_Document();
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
  ASSERT_EQ(Open("DMS: doc-2"), 0);
  EXPECT_EQ(Text(), "albatross nest");
  Line_Close_Document();
  EXPECT_EQ(access((files_ + "/item1.txt").c_str(), F_OK), 0);  // the module's own file stays
  EXPECT_NE(module_.Log().find("get doc-1;get doc-2;"), std::string::npos) << module_.Log();
}

TEST_F(DmsBridgeTest, AnItemTheModuleCannotFetchCannotBeOpened) {
  Place();
  // The module is present but was given no documents, so the failure comes from fetching the item.
  EXPECT_EQ(Open("DMS: nothing"), 1);
}

}  // namespace
}  // namespace kelm
