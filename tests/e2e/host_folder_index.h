// A host that indexes a folder of its own files through the exports: a
// window that keeps the engine's messages, an instance at a fresh index
// folder (docs/ inside it for the documents), CREATE under a configuration,
// finds, and the text of a found document.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kelm632.h"
#include "platform/win/window.h"
#include "tests/e2e/host_session.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace kelm::e2e {

inline std::string Win(const std::string& native) {
  std::string w = "C:";
  for (char c : native) w += c == '/' ? '\\' : c;
  return w;
}

class FolderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idx_ = test::MakeTempDir("idx");
    docs_ = idx_ + "/docs";
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(idx_.c_str()), 0);
    window_ = plat::CreateWindow(&HostMessages::Proc, &messages_);
    TInstanceInfo info{};
    Init_Instance(window_, Win(idx_).c_str(), &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
    test::WriteFile(idx_ + "/KELM.CWD", "THE AND OF\r\n");
  }
  void TearDown() override {
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }
  std::string Zud(const std::string& command) {
    char e[KELM_ERROR_TEXT_SIZE + 1] = {};
    ZUD_Function(command.c_str(), e);
    return Text(e);
  }
  // Creates the index of docs/ under the configuration's rules.
  void Create(const std::string& cfg) {
    test::WriteFile(idx_ + "/KELM.CFG", cfg);
    ASSERT_EQ(Zud("CREATE"), "");
    Open_Database(Win(idx_).c_str(), 0, err_);
    ASSERT_EQ(Text(err_), "");
  }
  int32_t Found(const std::string& query) {
    TQRB qrb{};
    Perform_Find(query.c_str(), 0, 0, &qrb, err_);
    if (qrb.documents == 0) {
      EXPECT_NE(Text(err_).find("No references satisfied"), std::string::npos) << query;
    }
    return qrb.documents;
  }
  // Result 1 of the last find opens under this format, its path ending so
  // (any path when null).
  void ExpectFirst(int16_t want_format, const char* path_tail) {
    std::string path;
    int16_t format = 0;
    OpenFirst(&path, &format);
    EXPECT_EQ(format, want_format);
    if (path_tail) {
      EXPECT_TRUE(path.ends_with(path_tail)) << path;
    }
  }
  // The text of result 1 of the last find, its lines joined by blanks; its
  // path and format.
  std::string OpenFirst(std::string* path, int16_t* format = nullptr) {
    int32_t lines = 0;
    int16_t f = 0;
    char p[256] = {};
    const int16_t h = Open_Document(1, 0, &lines, &f, p, err_);
    *path = p;
    if (format) *format = f;
    if (h <= 0) return "open failed: " + Text(err_);
    std::string text;
    for (int32_t l = 1; l <= lines; ++l) {
      char line[300] = {};
      Get_Document_Line(h, l, line, err_);
      for (size_t i = 3; line[i]; ++i)
        if (static_cast<uint8_t>(line[i]) > 6) text += line[i];
      text += ' ';
    }
    Close_Document(h, err_);
    return text;
  }

  std::string idx_, docs_;
  HostMessages messages_;  // what the engine told the host's window
  plat::HWND window_ = 0;
  char* old_ = nullptr;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE + 1] = {};
};

}  // namespace kelm::e2e
