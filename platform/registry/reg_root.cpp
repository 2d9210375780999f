#include "platform/registry/reg_root.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/ipc/runtime_dir.h"
#include "platform/registry/atomic_write.h"

namespace kelm::plat::reg {

namespace {

// A store larger than this is not a settings file; it reads as empty rather
// than exhausting memory.
constexpr size_t kMaxStoreBytes = 64u << 20;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return found->pw_dir;
  return {};
}

std::string Folder(const std::string& file) {
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

int32_t FromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return kRegDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return kRegAccessDenied;
    case ETIMEDOUT: return kRegTimeout;
  }
  return kRegWriteFault;
}

}  // namespace

RootStore& RootStore::Of(RegRoot root) {
  // Never destroyed: other static destructors may still read settings.
  static RootStore* user = new RootStore(RegRoot::kCurrentUser);
  static RootStore* machine = new RootStore(RegRoot::kLocalMachine);
  return root == RegRoot::kCurrentUser ? *user : *machine;
}

void RootStore::ChooseFile() {
  if (chosen_) return;
  chosen_ = true;
  const char* name = root_ == RegRoot::kCurrentUser ? "user.reg" : "machine.reg";
  const char* dir = std::getenv("KELM_SETTINGS_DIR");
  std::string folder;
  if (dir && *dir) {
    folder = dir;
  } else if (root_ == RegRoot::kLocalMachine) {
    folder = "/etc/quorvel";
  } else {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string home = HomeFolder();
    if (xdg && *xdg == '/')
      folder = std::string(xdg) + "/quorvel";
    else if (!home.empty())
      folder = home + "/.config/quorvel";
    else if (std::string run = RuntimeDir(); !run.empty())
      folder = run + "/config";  // private, unlike a made-up path in /tmp
    else
      return;  // no place: the store reads as empty and refuses writes
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  file_ = folder + "/" + name;
  lock_file_ = file_ + ".lock";
}

const std::string& RootStore::file() {
  std::lock_guard<std::mutex> lock(mu_);
  ChooseFile();
  return file_;
}

bool RootStore::writable() {
  std::lock_guard<std::mutex> lock(mu_);
  ChooseFile();
  if (forced_read_only_ || file_.empty()) return false;
  if (access(file_.c_str(), F_OK) == 0) return access(file_.c_str(), W_OK) == 0;
  // The file does not exist yet: the nearest existing folder must be writable.
  std::string dir = Folder(file_);
  while (access(dir.c_str(), F_OK) != 0 && dir.size() > 1) dir = Folder(dir);
  return access(dir.c_str(), W_OK) == 0;
}

void RootStore::set_read_only_for_testing(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  forced_read_only_ = on;
}

void RootStore::Forget() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  st_ = {};
  tree_.subkeys.clear();
  tree_.values.clear();
}

void RootStore::Refresh() {
  ChooseFile();
  struct stat now;
  if (stat(file_.c_str(), &now) != 0) {
    Forget();  // no file: an empty store
    return;
  }
  if (fd_ >= 0 && SameFile(now, st_)) return;
  Forget();
  int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat got;
  std::string text;
  if (fstat(fd, &got) != 0 || !S_ISREG(got.st_mode) || ReadWholeFile(fd, kMaxStoreBytes, &text) != 0) {
    close(fd);
    return;
  }
  Parse(text, &tree_);
  fd_ = fd;
  st_ = got;
}

int32_t RootStore::Read(const std::function<int32_t(const Key&)>& fn) {
  std::lock_guard<std::mutex> lock(mu_);
  Refresh();
  return fn(tree_);
}

int32_t RootStore::Update(const std::function<int32_t(Key&, bool*)>& fn) {
  if (!writable()) return kRegAccessDenied;
  std::lock_guard<std::mutex> lock(mu_);
  ChooseFile();
  if (int err = MakeFolders(Folder(file_))) return FromErrno(err);
  FileLock file_lock(lock_file_);
  if (!file_lock.ok()) return FromErrno(file_lock.error());
  Refresh();
  bool changed = false;
  int32_t rc = fn(tree_, &changed);
  if (rc != kRegOk || !changed) return rc;
  int fd = -1;
  // The machine root is read by every user, as the machine-wide settings are
  // on the system we replace; the user root is private.
  mode_t mode = root_ == RegRoot::kLocalMachine ? 0644 : 0600;
  int err = ReplaceFileAtomically(file_, Serialise(tree_), mode, /*keep_mode=*/false, &fd);
  if (err) {
    Forget();  // the tree holds a change the file does not: reload next time
    return FromErrno(err);
  }
  struct stat got;
  if (fstat(fd, &got) != 0) {
    close(fd);
    Forget();
    return kRegOk;
  }
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  st_ = got;
  return kRegOk;
}

}  // namespace kelm::plat::reg
