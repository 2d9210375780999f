// One root of the settings store: its file, the tree read from it, and the
// rules that keep processes in step. The tree is served from memory while the
// file is the one read last (same inode - which cannot be reused while we keep
// it open - size, modification and change time); a write locks the lock file
// beside it, reloads, changes the tree and replaces the file atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>

#include "platform/registry/reg_constants.h"
#include "platform/registry/reg_tree.h"

namespace kelm::plat::reg {

class RootStore {
 public:
  // The store of a root; its file is chosen from the environment on first use.
  static RootStore& Of(RegRoot root);

  // Runs fn on the current tree.
  int32_t Read(const std::function<int32_t(const Key&)>& fn);
  // Runs fn on the current tree under the file lock; when fn returns kRegOk
  // and sets *changed, the tree is written. A failed write leaves the file as
  // it was and the next call reloads it.
  int32_t Update(const std::function<int32_t(Key&, bool* changed)>& fn);

  const std::string& file();
  bool writable();
  void set_read_only_for_testing(bool on);

 private:
  explicit RootStore(RegRoot root) : root_(root) {}
  void ChooseFile();
  void Refresh();   // mu_ held
  void Forget();    // mu_ held: drop the cache

  RegRoot root_;
  std::mutex mu_;
  bool chosen_ = false;
  bool forced_read_only_ = false;
  std::string file_, lock_file_;
  Key tree_;
  int fd_ = -1;  // the file the tree was read from
  struct stat st_ {};
};

}  // namespace kelm::plat::reg
