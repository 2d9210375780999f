// A host's session for the end-to-end tests of the retrieval exports: an
// instance, an index of the test's own small files opened for searching, and
// everything closed again at the end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kelm632.h"
#include "platform/win/window.h"
#include "tests/e2e/host_index.h"
#include "tests/e2e/host_text.h"
#include "tests/support/test_env.h"

namespace kelm::e2e {

// The host's window: every message the engine sends it, as kind + text.
struct HostMessages {
  std::vector<std::string> got;
  // The last value of each counter kind the scan sent (kind "B": the kind,
  // three bytes, the value as int32).
  std::map<int, int32_t> counters;
  static plat::LRESULT Proc(void* ctx, plat::HWND, plat::MSGID, plat::WPARAM, plat::LPARAM l) {
    const char* b = reinterpret_cast<const char*>(l);
    if (!b) return 0;
    auto* self = static_cast<HostMessages*>(ctx);
    self->got.emplace_back(b);
    if (b[0] == 'B' && b[1] > 0) {
      int32_t value = 0;
      std::memcpy(&value, b + 5, 4);
      self->counters[b[1]] = value;
    }
    return 0;
  }
  // The texts of the report lines (kind "M").
  std::vector<std::string> Report() const {
    std::vector<std::string> lines;
    for (const auto& b : got)
      if (!b.empty() && b[0] == 'M') lines.push_back(Text(b.c_str() + 1, 255));
    return lines;
  }
};

class HostSession : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = get_current_dir_name();
    window_ = plat::CreateWindow(&HostMessages::Proc, &messages_);
    TInstanceInfo info{};
    Init_Instance(window_, "C:\\KELM", &info, &handle_, err_);
    ASSERT_GT(handle_, 0) << Text(err_);
  }
  void TearDown() override {
    Close_Find(err_);
    Close_Database(err_);
    Close_Instance(err_);
    plat::DestroyWindow(window_);
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
  }

  // Indexes the files in a new folder (THE, AND and OF are common words) and
  // opens it for searching; the folder's native path.
  std::string Open_Index(const HostFiles& files, const std::string& hint = "idx") {
    const std::string dir = test::MakeTempDir(hint);
    EXPECT_EQ(Index_Host_Files(dir, "", "THE AND OF\r\n", files), "");
    Open_Database(WinPath(dir).c_str(), 0, err_);
    EXPECT_EQ(Text(err_), "");
    return dir;
  }
  std::string Err() const { return Text(err_); }

  HostMessages messages_;
  plat::HWND window_ = 0;
  int16_t handle_ = 0;
  char err_[KELM_ERROR_TEXT_SIZE] = "";
  char* old_ = nullptr;
};

}  // namespace kelm::e2e
