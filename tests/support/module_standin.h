// A stand-in outside module copied into a folder of its own under the name
// the engine loads, that folder made the module folder, and the stand-in's
// test controls reached through a handle of its own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win/module_loader.h"
#include "tests/support/test_env.h"

namespace kelm::test {

class ModuleStandin {
 public:
  ModuleStandin() = default;
  ModuleStandin(const ModuleStandin&) = delete;
  ModuleStandin& operator=(const ModuleStandin&) = delete;
  ~ModuleStandin() { Drop(); }

  // Copies bin/`library` to <folder>[/<sub>]/`as` and points the loader at
  // the folder. A second call adds a module to the same folder.
  void Place(const std::string& library, const std::string& as, const std::string& sub = {}) {
    if (folder_.empty()) folder_ = MakeTempDir("modules");
    const std::string dir = sub.empty() ? folder_ : folder_ + "/" + sub;
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/" + as;
    std::filesystem::copy_file(BinaryDir() + "/" + library, file, std::filesystem::copy_options::overwrite_existing);
    plat::SetModuleFolder(folder_);
    if (!handle_) {
      handle_ = dlopen(file.c_str(), RTLD_NOW);
      ASSERT_NE(handle_, nullptr) << dlerror();
    }
  }
  // Places this stand-in in another's folder (set before Place).
  void Share_Folder(const ModuleStandin& other) { folder_ = other.folder_; }
  // An empty module folder: no module is found.
  void Empty() { plat::SetModuleFolder(MakeTempDir("nomodules")); }
  template <class F>
  F Fn(const char* name) const {
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  std::string Log() const {
    auto log = Fn<const char* (*)()>("standin_log");
    return log ? log() : std::string();
  }
  const std::string& Folder() const { return folder_; }
  void Drop() {
    plat::SetModuleFolder("");
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  std::string folder_;
  void* handle_ = nullptr;
};

}  // namespace kelm::test
