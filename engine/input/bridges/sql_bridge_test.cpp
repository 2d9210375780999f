#include "engine/input/bridges/sql_bridge.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/instance_values.h"
#include "engine/core/files/paths.h"
#include "engine/input/dispatch/document_time_stamp.h"
#include "engine/input/line_layer.h"
#include "platform/win/module_loader.h"
#include "tests/support/input_fixture.h"
#include "tests/support/test_env.h"

namespace kelm {
namespace {

namespace fs = std::filesystem;

// Copies the stand-in SQL module into a module folder of its own (`where`:
// "" for the folder itself, "SQL" for its subfolder) and takes hold of that
// copy to feed it.
class SqlBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = test::MakeTempDir("sqlmod");
    plat::SetModuleFolder(folder_);
    Inst_Values().home_folder = "C:\\KELM\\";
    Path_Set_Index_Folder("C:\\idx\\a\\");
  }
  void TearDown() override {
    // The document closes through the bridge, so it goes before the shutdown; the test's own
    // handles are released last.
    if (Rdr().document_open) Line_Close_Document();
    Sql_Bridge_Shut_Down();
    plat::SetModuleFolder("");
    Inst_Values().home_folder.clear();
    for (void* h : held_) dlclose(h);
  }
  // The copy's control functions are those of the handle returned.
  void* Place(const std::string& where, const std::string& library = "libkelmsql_standin.so") {
    const std::string dir = where.empty() ? folder_ : folder_ + "/" + where;
    fs::create_directories(dir);
    const std::string lib = dir + "/libKELMSQL.so";
    fs::copy_file(test::BinaryDir() + "/" + library, lib);
    // Opening the same file twice gives one loaded library, not two, so what is set through this
    // handle is what the bridge sees. Holding it also keeps the log readable after the bridge has
    // freed the module.
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    EXPECT_NE(h, nullptr) << dlerror();
    held_.push_back(h);
    // The fake module need not have a reset function, so the lookup may give null.
    if (auto reset = reinterpret_cast<void (*)()>(dlsym(h, "sqlstandin_reset"))) reset();
    return h;
  }
  static std::string Log(void* h) { return reinterpret_cast<const char* (*)()>(dlsym(h, "sqlstandin_log"))(); }
  static void Add_Source(void* h, const char* name, const char* error = nullptr) {
    reinterpret_cast<void (*)(const char*, const char*)>(dlsym(h, "sqlstandin_add_source"))(name, error);
  }
  static void Add_Record(void* h, const char* id, int32_t stamp, const char* text) {
    reinterpret_cast<void (*)(const char*, int32_t, const char*)>(dlsym(h, "sqlstandin_add_record"))(id, stamp, text);
  }

  std::string folder_;
  std::vector<void*> held_;
};

TEST_F(SqlBridgeTest, TheSubfolderModuleIsPreferredToTheEngineFolders) {
  void* top = Place("");
  void* sub = Place("SQL");
  ASSERT_TRUE(Sql_Bridge_Ensure());
  EXPECT_EQ(Log(sub), "ensure:C:\\KELM\\|C:\\idx\\a\\;");
  // An empty log shows that the copy in the engine's folder was not called.
  EXPECT_EQ(Log(top), "");
  EXPECT_TRUE(Sql_Bridge_Ensure());  // open already: no second load
  EXPECT_EQ(Log(sub), "ensure:C:\\KELM\\|C:\\idx\\a\\;");
  Sql_Bridge_Shut_Down();
  EXPECT_EQ(Log(sub), "ensure:C:\\KELM\\|C:\\idx\\a\\;shutdown;");
  EXPECT_FALSE(Sql_Bridge_Is_Open());
}

TEST_F(SqlBridgeTest, WithoutTheSubfolderTheEngineFoldersModuleIsLoaded) {
  void* top = Place("");
  ASSERT_TRUE(Sql_Bridge_Ensure());
  EXPECT_EQ(Log(top), "ensure:C:\\KELM\\|C:\\idx\\a\\;");
}

TEST_F(SqlBridgeTest, AMissingOrIncompleteModuleIsNotLoaded) {
  EXPECT_FALSE(Sql_Bridge_Ensure());
  EXPECT_EQ(Sql_Bridge_Last_Error().str(), "SQL Driver not loaded");
  Place("SQL", "libFAKEMOD.so");  // a module without the SQL entry points
  EXPECT_FALSE(Sql_Bridge_Ensure());
  EXPECT_FALSE(Sql_Bridge_Is_Open());
  EXPECT_EQ(Sql_Bridge_Last_Error().str(), "SQL Driver not loaded");
  // A record cannot be opened; the reader without a bridge only ends.
  Rdr().Format = kFmtSql;
  EXPECT_NE(Line_Open_Document("Orders:1"), 0);
  Line_Close_Document();
  Sql_Next_Char();
  EXPECT_EQ(Rdr().CurrentChar, 26);
}

TEST_F(SqlBridgeTest, ARecordOpensReadsItsTextAndClosesThroughTheModule) {
  void* m = Place("SQL");
  Add_Source(m, "Orders");
  // The text has 18 characters: 7, 5 and 4 letters and two control codes. The literal is split
  // after \x0E because the d of done would otherwise be read as one more hex digit.
  Add_Record(m, "17", 0x34567890, "harbour\rcrane\x0E" "done");
  ASSERT_TRUE(test::OpenForTest("Orders:17", kFmtSql, 0));
  EXPECT_EQ(Rdr().DocumentSize, 18);
  EXPECT_EQ(Rdr().ExtraPosition, 0x34567890);
  EXPECT_EQ(Browse_Document_Time_Stamp(), 0x34567890);
  std::string text;
  for (int c : test::ReadCodes()) text += static_cast<char>(c);
  EXPECT_EQ(test::ShowBytes(text), "harbour{13}crane{14}done{26}");
  Line_Close_Document();
  EXPECT_EQ(Log(m), "ensure:C:\\KELM\\|C:\\idx\\a\\;open:Orders:17;close;");
  // A reference the module does not know: the open fails.
  Rdr().Format = kFmtSql;
  EXPECT_NE(Line_Open_Document("Orders:99"), 0);
  Line_Close_Document();
  EXPECT_EQ(Sql_Bridge_Last_Error().str(), "no record Orders:99");
  EXPECT_EQ(Sql_Bridge_Last_Error().str(), "");  // the module's error is taken once
}

// Empty has an error and no records, so it adds only the error text and its name; Orders adds two
// records, no error and its name. Sql_Bridge_Done_Next names the source just finished, and its
// false after Orders ends the walk.
TEST_F(SqlBridgeTest, TheListingWalksEverySourceAndItsRecords) {
  void* m = Place("SQL");
  Add_Source(m, "Empty", "table EMPTY not found");
  Add_Source(m, "Orders");
  Add_Record(m, "1", 11, "a");
  Add_Record(m, "2", 22, "b");
  ASSERT_TRUE(Sql_Bridge_Ensure());
  ASSERT_TRUE(Sql_Bridge_First_Source("C:\\idx\\a\\"));
  std::string seen;
  for (bool another = true; another;) {
    ShortString ref;
    int32_t stamp = 0;
    // The flag is true only for the first call on a source, and an empty reference ends the source
    // as well as a false result.
    for (bool first = true; Sql_Bridge_Scan_Next(first, ref, stamp) && !ref.empty(); first = false)
      seen += ref.str() + "@" + std::to_string(stamp) + " ";
    seen += "[" + Sql_Bridge_Last_Error().str() + "] ";
    ShortString name;
    another = Sql_Bridge_Done_Next(name);
    seen += name.str() + "; ";
  }
  EXPECT_EQ(seen, "[table EMPTY not found] Empty; Orders:1@11 Orders:2@22 [] Orders; ");
  // Texts are cut to the length asked for.
  ASSERT_TRUE(Sql_Bridge_First_Source("C:\\idx\\a\\"));
  ShortString name;
  // The bridge cuts the name: Empty at length 3 becomes Emp.
  Sql_Bridge_Done_Next(name, 3);
  EXPECT_EQ(name.str(), "Emp");
}

}  // namespace
}  // namespace kelm
