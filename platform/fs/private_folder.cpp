#include "platform/fs/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

namespace kelm::plat {

bool PrivateFolderOk(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::string MakePrivateFolder(const std::string& path) {
  if (path.empty()) return {};
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  if (PrivateFolderOk(path)) return path;
  // Someone else holds that name: a fresh folder of our own instead.
  std::string templ = path + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

namespace {

constexpr const char* kRunPrefix = "run-";
constexpr const char* kRunLock = "/.lock";

// Removes `path` and everything under it; links are removed, never followed.
void RemoveTree(const std::string& path) {
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) RemoveTree(child);
      else ::unlink(child.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path.c_str());
}

// Whether the run folder's process has ended: nobody holds its lock. A
// folder without a lock file is one whose process died as it made it.
bool RunEnded(const std::string& folder) {
  const int fd = ::open((folder + kRunLock).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // also lets go of the lock just taken
  return free;
}

void RemoveEndedRuns(const std::string& path, const std::string& mine) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, 4, kRunPrefix) != 0) continue;
    const std::string folder = path + "/" + name;
    struct stat st {};
    if (folder == mine || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    if (RunEnded(folder)) RemoveTree(folder);
  }
  ::closedir(d);
}

// This process's run folders. As it ends, each goes with its lock when it is
// empty; one that still holds files (left by a leak) stays for the next
// process to remove, its lock gone.
struct RunFolders {
  std::mutex mu;
  std::map<std::string, std::string> made;  // path -> this process's folder
  pid_t owner = ::getpid();
  ~RunFolders() {
    if (::getpid() != owner) return;  // a forked child's exit: the parent's folders
    for (const auto& [path, folder] : made) {
      ::unlink((folder + kRunLock).c_str());
      ::rmdir(folder.c_str());
    }
  }
};

}  // namespace

std::string MakeProcessFolder(const std::string& path) {
  static RunFolders runs;
  std::lock_guard<std::mutex> lock(runs.mu);
  auto& made = runs.made;
  auto it = made.find(path);
  if (it != made.end() && PrivateFolderOk(it->second)) return it->second;
  const std::string shared = MakePrivateFolder(path);
  if (shared.empty()) return {};
  std::string templ = shared + "/" + kRunPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) return {};
  // Held until the process ends (never closed): the lock says it lives.
  const int fd = ::open((templ + kRunLock).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    RemoveTree(templ);
    return {};
  }
  RemoveEndedRuns(shared, templ);
  made[path] = templ;
  return templ;
}

}  // namespace kelm::plat
