// Fixtures of the block-store tests: a fresh instance state with a scratch
// folder for the index files (base_ names them without their extension), and
// the same with a new store open for update.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "tests/support/test_env.h"

namespace kelm::test {

class BlockStoreFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    dir_ = MakeTempDir("blk");
    base_ = dir_ + "/KELM";
  }
  void TearDown() override {
    Err_Set_Flag(false);
    if (Blk_Is_Open()) Blk_Close_Files();
    SetCurrentStateSet(nullptr);
  }
  void Clear() {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }
  StateSet set_;
  std::string dir_, base_;
};

class BlockStoreFixture : public BlockStoreFolder {
 protected:
  void SetUp() override {
    BlockStoreFolder::SetUp();
    Blk_Create_Files(base_);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    Blk_Open_Files(base_, true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }
};

}  // namespace kelm::test
