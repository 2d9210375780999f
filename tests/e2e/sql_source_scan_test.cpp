// An index folder that names SQL data sources (KELM.SQL) is filled from the
// SQL module by CREATE: a stand-in module lists two data sources, their
// records are found by their words and open through the module; without a
// module the run says "SQL Error: SQL Driver not loaded".
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "kelm632.h"
#include "platform/win/module_loader.h"
#include "platform/win/window.h"
#include "tests/e2e/host_find.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace {

using kelm::e2e::Text;
using kelm::e2e::WinPath;
namespace plat = kelm::plat;

class SqlSourceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("sqlscan");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Sql\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.SQL", "[Orders]\r\n[Staff]\r\n");
    std::filesystem::create_directories(dir_ + "/notes");
    kelm::test::WriteFile(dir_ + "/notes/n.txt", "a plain note about gannets\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
    modules_ = kelm::test::MakeTempDir("sqlmods");
    plat::SetModuleFolder(modules_);
  }
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // The module folder's "SQL" subfolder holds the stand-in as libKELMSQL.so.
  void Use_Module() {
    std::filesystem::create_directories(modules_ + "/SQL");
    const std::string lib = modules_ + "/SQL/libKELMSQL.so";
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libkelmsql_standin.so", lib);
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr);
    reinterpret_cast<void (*)()>(dlsym(standin_, "sqlstandin_reset"))();
  }
  void Add_Source(const char* name, const char* error = nullptr) {
    reinterpret_cast<void (*)(const char*, const char*)>(dlsym(standin_, "sqlstandin_add_source"))(name, error);
  }
  void Add_Record(const char* id, int32_t stamp, const char* text) {
    reinterpret_cast<void (*)(const char*, int32_t, const char*)>(dlsym(standin_, "sqlstandin_add_record"))(id, stamp,
                                                                                                            text);
  }
  std::string Log() const { return reinterpret_cast<const char* (*)()>(dlsym(standin_, "sqlstandin_log"))(); }

  // CREATE; the run's error text.
  std::string Create() {
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    EXPECT_GT(handle_, 0) << Text(err_);
    ZUD_Function("CREATE", err_);
    const std::string error = Text(err_);
    Open_Database(WinPath(dir_).c_str(), 0, err_);
    EXPECT_EQ(Text(err_), "");
    return error;
  }

  std::set<std::string> Found(const std::string& query) { return kelm::e2e::Found_Locations(query, err_); }
  int Count(const std::string& line) const { return kelm::e2e::Count_Of(messages_.Report(), line); }

  std::string dir_, modules_;
  char* old_ = nullptr;
  void* standin_ = nullptr;
  plat::HWND window_ = 0;
  kelm::e2e::HostMessages messages_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};
};

TEST_F(SqlSourceScan, RecordsOfEveryDataSourceAreIndexedAndOpen) {
  Use_Module();
  Add_Source("Orders");
  Add_Record("1", 0x34674A00, "quokka crates shipped\r");
  Add_Record("2", 0x34674A00, "wombat feed\r");
  Add_Source("Staff");
  Add_Record("7", 0x34674A00, "numbat keeper\r");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Found("quokka"), std::set<std::string>{"Orders:1"}) << kelm::e2e::Joined(messages_.Report());
  EXPECT_EQ(Found("numbat"), std::set<std::string>{"Staff:7"});
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Count("SQL Orders\t 2 files."), 1);
  EXPECT_EQ(Count("SQL Staff\t 1 files."), 1);
  // A found record opens through the module with its hits marked.
  ASSERT_EQ(Found("quokka").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 45);
  bool marked = false;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    marked = marked || std::string(text).find("\x06quokka\x02") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  Close_Document(h, err_);
  EXPECT_NE(Log().find("open:Orders:1;"), std::string::npos) << Log();
}

TEST_F(SqlSourceScan, WithoutTheModuleTheRunReportsTheMissingDriver) {
  EXPECT_EQ(Create(), " SQL Error: SQL Driver not loaded");
  EXPECT_EQ(Found("gannets").size(), 1u);  // the rest is indexed
  EXPECT_EQ(Count("SQL Error: SQL Driver not loaded"), 1);
}

TEST_F(SqlSourceScan, AModuleErrorIsReportedAndTheNextSourceIsListed) {
  Use_Module();
  Add_Source("Broken", "table BROKEN not found");
  Add_Source("Staff");
  Add_Record("7", 0x34674A00, "numbat keeper\r");
  EXPECT_EQ(Create(), " SQL Error: table BROKEN not found");
  EXPECT_EQ(Count("SQL Error: table BROKEN not found"), 1);
  EXPECT_EQ(Count("SQL Staff\t 1 files."), 1);
  EXPECT_EQ(Found("numbat"), std::set<std::string>{"Staff:7"});
}

TEST_F(SqlSourceScan, WithoutKelmSqlTheModuleIsNotLoaded) {
  Use_Module();
  std::filesystem::remove(dir_ + "/KELM.SQL");
  EXPECT_EQ(Create(), "");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
