#include "platform/ipc/runtime_dir.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/atomic_write.h"

namespace kelm::plat {

namespace {

// A folder in a place others can write (/tmp) is used only when it is a real
// folder of ours that nobody else may enter: otherwise another user could
// have prepared it to catch or block our lock files.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 077) == 0;
}

}  // namespace

std::string RuntimeDir() {
  const char* forced = std::getenv("KELM_RUNTIME_DIR");
  if (forced && *forced) {
    std::string dir = forced;
    return MakeFolders(dir) == 0 ? dir : std::string();
  }
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') {
    std::string dir = std::string(xdg) + "/quorvel";
    if (PrivateFolder(dir)) return dir;
  }
  std::string dir = "/tmp/quorvel-" + std::to_string(geteuid());
  return PrivateFolder(dir) ? dir : std::string();
}

}  // namespace kelm::plat
