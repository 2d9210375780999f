// A host session over an index folder that names an outside source beside a
// folder of plain notes: its module comes from a module folder of the test's
// own, which Use_Module fills with a stand-in the test then drives.
#pragma once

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

namespace kelm::e2e {

class SourceScanTest : public ::testing::Test {
 protected:
  // The source's settings file in the index folder, with its text.
  SourceScanTest(std::string settings_file, std::string settings)
      : settings_file_(std::move(settings_file)), settings_(std::move(settings)) {}

  void SetUp() override {
    old_ = get_current_dir_name();
    dir_ = test::MakeTempDir("srcscan");
    test::WriteFile(dir_ + "/KELM.CFG", "Version 6\r\nNAME Source\r\nFORMATS ASCII\r\nASCII notes\\*.TXT\r\n");
    test::WriteFile(dir_ + "/KELM.CWD", "THE AND OF\r\n");
    test::WriteFile(dir_ + "/" + settings_file_, settings_);
    std::filesystem::create_directories(dir_ + "/notes");
    test::WriteFile(dir_ + "/notes/n.txt", "a plain note about gannets\r\n");
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    window_ = plat::CreateWindow(&HostMessages::Proc, &messages_);
    modules_ = test::MakeTempDir("srcmods");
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

  // Copies the stand-in `library` of the build into the module folder (or
  // its `subfolder`) as `as`, and holds that copy.
  void Use_Module(const std::string& library, const std::string& as, const std::string& subfolder = {}) {
    const std::string folder = subfolder.empty() ? modules_ : modules_ + "/" + subfolder;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(test::BinaryDir() + "/" + library, folder + "/" + as);
    standin_ = dlopen((folder + "/" + as).c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr) << dlerror();
  }
  template <class F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(standin_, name));
  }

  // CREATE, then the index opened for searching; the run's error text.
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

  std::set<std::string> Found(const std::string& query) { return Found_Locations(query, err_); }
  int Count(const std::string& line) const { return Count_Of(messages_.Report(), line); }
  std::string Report() const { return Joined(messages_.Report()); }
  std::string Title_Of_Only(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    if (qrb.documents != 1) return "<" + std::to_string(qrb.documents) + " found>";
    TDocumentSummary s;
    Get_Document_Record(1, &s, err_);
    return Text(s.title, sizeof s.title);
  }
  // Finds `word`, opens the first document found and tells whether a line
  // shows `shown` marked as a hit; the document's format to `format`.
  bool Opens_With_Hit(const std::string& word, const std::string& shown, int16_t& format) {
    if (Found(word).empty()) return false;
    int32_t lines = 0;
    char path[256] = {};
    const int16_t h = Open_Document(1, 0, &lines, &format, path, err_);
    EXPECT_GT(h, 0) << Text(err_);
    if (h <= 0) return false;
    bool marked = false;
    for (int32_t l = 1; l <= lines; ++l) {
      char text[300] = {};
      Get_Document_Line(h, l, text, err_);
      marked = marked || std::string(text).find("\x06" + shown + "\x02") != std::string::npos;
    }
    Close_Document(h, err_);
    return marked;
  }

  std::string dir_, modules_;
  char* old_ = nullptr;
  void* standin_ = nullptr;
  plat::HWND window_ = 0;
  HostMessages messages_;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = {};

 private:
  std::string settings_file_, settings_;
};

}  // namespace kelm::e2e
