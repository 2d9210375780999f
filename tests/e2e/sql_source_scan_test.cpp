// An index folder that names SQL data sources (KELM.SQL) is filled from the
// SQL module by CREATE: a stand-in module lists two data sources, their
// records are found by their words and open through the module; without a
// module the run says "SQL Error: SQL Driver not loaded".
#include <filesystem>
#include <set>
#include <string>

#include "tests/e2e/source_scan_fixture.h"

namespace {

class SqlSourceScan : public kelm::e2e::SourceScanTest {
 protected:
  SqlSourceScan() : SourceScanTest("KELM.SQL", "[Orders]\r\n[Staff]\r\n") {}

  // The stand-in as the "SQL" subfolder's libKELMSQL.so.
  void Use_Sql_Module() {
    Use_Module("libkelmsql_standin.so", "libKELMSQL.so", "SQL");
    Fn<void (*)()>("sqlstandin_reset")();
  }
  void Add_Source(const char* name, const char* error = nullptr) {
    Fn<void (*)(const char*, const char*)>("sqlstandin_add_source")(name, error);
  }
  void Add_Record(const char* id, int32_t stamp, const char* text) {
    Fn<void (*)(const char*, int32_t, const char*)>("sqlstandin_add_record")(id, stamp, text);
  }
  std::string Log() const { return Fn<const char* (*)()>("sqlstandin_log")(); }
};

TEST_F(SqlSourceScan, RecordsOfEveryDataSourceAreIndexedAndOpen) {
  Use_Sql_Module();
  Add_Source("Orders");
  Add_Record("1", 0x34674A00, "quokka crates shipped\r");
  Add_Record("2", 0x34674A00, "wombat feed\r");
  Add_Source("Staff");
  Add_Record("7", 0x34674A00, "numbat keeper\r");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Found("quokka"), std::set<std::string>{"Orders:1"}) << Report();
  EXPECT_EQ(Found("numbat"), std::set<std::string>{"Staff:7"});
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Count("SQL Orders\t 2 files."), 1);
  EXPECT_EQ(Count("SQL Staff\t 1 files."), 1);
  // A found record opens through the module with its hits marked.
  int16_t format = 0;
  EXPECT_TRUE(Opens_With_Hit("quokka", "quokka", format));
  EXPECT_EQ(format, 45);
  EXPECT_NE(Log().find("open:Orders:1;"), std::string::npos) << Log();
}

TEST_F(SqlSourceScan, WithoutTheModuleTheRunReportsTheMissingDriver) {
  EXPECT_EQ(Create(), " SQL Error: SQL Driver not loaded");
  EXPECT_EQ(Found("gannets").size(), 1u);  // the rest is indexed
  EXPECT_EQ(Count("SQL Error: SQL Driver not loaded"), 1);
}

TEST_F(SqlSourceScan, AModuleErrorIsReportedAndTheNextSourceIsListed) {
  Use_Sql_Module();
  Add_Source("Broken", "table BROKEN not found");
  Add_Source("Staff");
  Add_Record("7", 0x34674A00, "numbat keeper\r");
  EXPECT_EQ(Create(), " SQL Error: table BROKEN not found");
  EXPECT_EQ(Count("SQL Error: table BROKEN not found"), 1);
  EXPECT_EQ(Count("SQL Staff\t 1 files."), 1);
  EXPECT_EQ(Found("numbat"), std::set<std::string>{"Staff:7"});
}

TEST_F(SqlSourceScan, WithoutKelmSqlTheModuleIsNotLoaded) {
  Use_Sql_Module();
  std::filesystem::remove(dir_ + "/KELM.SQL");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
