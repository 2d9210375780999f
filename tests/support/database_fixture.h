// Test helpers of the database tests: index folders made by the engine's own
// creation, with documents added through the internal record and tree
// operations (the concording run is not needed to have documents).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/update/index_creation.h"
#include "engine/index/database/database.h"
#include "platform/fs/drive_map.h"
#include "tests/support/test_env.h"

namespace kelm::test {

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentStateSet(&set_);
    root_ = MakeTempDir("db");
    old_ = get_current_dir_name();
    Clear();
  }
  void TearDown() override {
    Clear();
    Database_Close();
    Clear();
    if (chdir(old_) != 0) ADD_FAILURE();
    free(old_);
    plat::ResetDriveMap();
    SetCurrentStateSet(nullptr);
  }
  static void Clear() {
    Err_Set_Flag(false);
    Err_Clear_Text();
  }

  // A folder under the scratch root holding a created, empty index.
  std::string MakeIndex(const std::string& name, const std::string& cfg = "",
                        const std::string& cwd = "THE AND THE\r\n") {
    const std::string dir = root_ + "/" + name;
    WriteFile(dir + "/KELM.CFG", cfg);
    WriteFile(dir + "/KELM.CWD", cwd);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    Zud_Create_Index();
    EXPECT_FALSE(Err_Flag()) << Err_Text_String();
    EXPECT_EQ(chdir(root_.c_str()), 0);
    return dir;
  }

  // Appends documents with these names to the index of a folder.
  void AddDocs(const std::string& dir, const std::vector<std::string>& names) {
    Db_Set_Folder(WinPath(dir));
    Db_Open(true, kShareUpdate);
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
    int32_t n = Db_Record_Count();
    for (const auto& name : names) {
      TDocumentRecord r;
      r.SetName(name);
      r.SetTitle("title of " + name);
      r.SetWordsRead(static_cast<int32_t>(name.size()));
      ++n;
      Db_Write_Doc_Record(r, n);
      ShortString key(name);
      Vtree_Insert_Key(Db_Name_Tree(), n, 1, key);
    }
    Db_Close();
    ASSERT_FALSE(Err_Flag()) << Err_Text_String();
  }

  StateSet set_;
  std::string root_;
  char* old_ = nullptr;
};

}  // namespace kelm::test
