// An index folder that names ACT! databases (KELM.ACT) is filled with their
// contacts by CREATE: a stand-in provider holds two contacts, whose words are
// found and which open by name; without a provider the run says the server
// is not installed and indexes the rest.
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

class ActSourceScan : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = kelm::test::MakeTempDir("actscan");
    kelm::test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Act\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    kelm::test::WriteFile(dir_ + "/KELM.ACT", "[C:\\act\\crm.dbf]\r\nUID=\r\nPW=\r\nFields=25\r\n");
    std::filesystem::create_directories(dir_ + "/notes");
    kelm::test::WriteFile(dir_ + "/notes/n.txt", "a plain note about gannets\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&kelm::e2e::HostMessages::Proc, &messages_);
    modules_ = kelm::test::MakeTempDir("actmods");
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

  void Use_Provider() {
    const std::string lib = modules_ + "/libKELMACT.so";
    std::filesystem::copy_file(kelm::test::BinaryDir() + "/libkelmact_standin.so", lib);
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr);
    Fn<void (*)()>("actstandin_reset")();
    Fn<void (*)(int32_t, const char*)>("actstandin_add_field")(25, "Company");
  }
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(dlsym(standin_, name));
  }
  void Contact(const char* id, const char* name, const char* company) {
    Fn<void (*)(const char*)>("actstandin_add_contact")(id);
    Fn<void (*)(int32_t, const char*)>("actstandin_set_value")(26, name);
    Fn<void (*)(int32_t, const char*)>("actstandin_set_value")(25, company);
  }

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

  std::string Title_Of_First(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    if (qrb.documents != 1) return "<" + std::to_string(qrb.documents) + " found>";
    TDocumentSummary s;
    Get_Document_Record(1, &s, err_);
    return Text(s.title, sizeof s.title);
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

TEST_F(ActSourceScan, ContactsAreIndexedAndOpenByName) {
  Use_Provider();
  Contact("C1", "Ann Smith", "Quokka Holdings");
  Contact("C2", "Bob Jones", "Wombat Freight");
  EXPECT_EQ(Create(), "");
  // The list shows the database as the location and the contact's name as the title.
  EXPECT_EQ(Found("quokka"), std::set<std::string>{"C:\\act\\crm.dbf"}) << kelm::e2e::Joined(messages_.Report());
  EXPECT_EQ(Title_Of_First("quokka"), "Ann Smith");
  EXPECT_EQ(Title_Of_First("wombat"), "Bob Jones");
  EXPECT_EQ(Found("gannets").size(), 1u);
  EXPECT_EQ(Count("ACT C:\\act\\crm.dbf\t 2 files."), 1);
  ASSERT_EQ(Found("wombat").size(), 1u);
  int32_t lines = 0;
  int16_t format = 0;
  char path[256] = {};
  const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
  ASSERT_GT(h, 0) << Text(err_);
  EXPECT_EQ(format, 61);
  bool marked = false;
  for (int32_t l = 1; l <= lines; ++l) {
    char text[300] = {};
    Get_Document_Line(h, l, text, err_);
    marked = marked || std::string(text).find("\x06Wombat\x02") != std::string::npos;
  }
  EXPECT_TRUE(marked);
  Close_Document(h, err_);
}

TEST_F(ActSourceScan, WithoutTheProviderTheRunSaysItIsNotInstalled) {
  EXPECT_EQ(Create(), " ACT C:\\act\\crm.dbf ACT not installed on this machine");
  EXPECT_EQ(Count("ACT C:\\act\\crm.dbf ACT not installed on this machine"), 1);
  EXPECT_EQ(Found("gannets").size(), 1u);
}

}  // namespace
