// Test fixture shared by the engine's unit tests of setting files: a fresh
// instance state made current, and a scratch index folder as the current folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "tests/support/test_env.h"

namespace kelm::test {

class InstanceInFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    dir_ = MakeTempDir("work");
    old_ = get_current_dir_name();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Err_Clear_Text();
    Err_Set_Flag(false);
  }
  void TearDown() override {
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
    SetCurrentStateSet(nullptr);
  }

  StateSet set_;
  std::string dir_;
  char* old_ = nullptr;
};

}  // namespace kelm::test
