// A fixture for the tests of the rich viewer: the viewer stand-in module
// (tests/support/viewer_standin.cpp) copied into a module folder of the
// test's own under the name the engine loads, message boxes collected, and
// the hit references of the next open set by the test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/input/input_settings.h"
#include "engine/input/line_layer.h"
#include "engine/input/bridges/module_bridges.h"
#include "engine/input/reader_state.h"
#include "engine/input/bridges/viewer_bridge.h"
#include "platform/win/message_box.h"
#include "platform/win/module_loader.h"
#include "tests/support/test_env.h"

namespace kelm::test {

// The stand-in's counters (standin_count).
enum StandinCount { kMarks, kCommands, kMoves, kRequests, kOpens, kLastMove, kLastRequest, kInputs };

inline std::vector<std::pair<int32_t, int32_t>>& Hits() {
  static std::vector<std::pair<int32_t, int32_t>> hits;
  return hits;
}

// The viewer stand-in, copied into a module folder of the test's own under the
// name the engine loads; what the engine asked of it is read through its own
// handle.
class ViewerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Wys_Unload_Viewer();
    modules_ = test::MakeTempDir("viewmod");
    plat::SetModuleFolder(modules_);
    messages_.clear();
    old_hook_ = plat::SetMessageBoxHook([this](plat::HWND, const char* text, const char*, unsigned) {
      messages_.push_back(text ? text : "");
      return plat::IDOK;
    });
    Hits().clear();
    old_source_ = Wys_Set_Hit_Source([] { return Hits(); });
    Wys_Switches() = {};
    Input_Settings().paragraphs_from_2 = false;
  }
  void TearDown() override {
    if (Rdr().document_open) Line_Close_Document();
    Wys_Unload_Viewer();
    Wys_Set_Hit_Source(old_source_);
    Wys_Switches() = {};
    plat::SetMessageBoxHook(old_hook_);
    plat::SetModuleFolder("");
    if (standin_) dlclose(standin_);
  }
  // The stand-in in the module folder, or in its sub-folder `subfolder`.
  void Install(int chunk, int access = 1, const std::string& subfolder = "") {
    const std::string folder = subfolder.empty() ? modules_ : modules_ + "/" + subfolder;
    std::filesystem::create_directories(folder);
    const std::string lib = folder + "/libKVVAPI.so";
    std::filesystem::copy_file(test::BinaryDir() + "/libviewer_standin.so", lib);
    standin_ = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(standin_, nullptr) << dlerror();
    set_ = reinterpret_cast<void (*)(int, int, int32_t, int32_t, int32_t)>(dlsym(standin_, "standin_set"));
    count_ = reinterpret_cast<int32_t (*)(int)>(dlsym(standin_, "standin_count"));
    reinterpret_cast<void (*)()>(dlsym(standin_, "standin_reset"))();
    set_(chunk, access, 0, 0, 3);
  }
  static int16_t Open(const ShortString& path) {
    Rdr().Format = 41;
    Rdr().Options = 0;
    const int16_t result = Line_Open_Document(path);
    if (result != 0) Line_Close_Document();
    return result;
  }

  std::string modules_;
  void* standin_ = nullptr;
  void (*set_)(int, int, int32_t, int32_t, int32_t) = nullptr;
  int32_t (*count_)(int) = nullptr;
  std::vector<std::string> messages_;
  plat::MessageBoxHook old_hook_;
  WysHitSource old_source_ = nullptr;
};

}  // namespace kelm::test
