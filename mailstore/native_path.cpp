#include "mailstore/native_path.h"

#include <sys/stat.h>

#include "platform/fs/path_resolve.h"

namespace kelm::mail {

bool NativeExistingPath(std::string_view path, std::string* native) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  // A native path we made ourselves (a temporary folder) stands as it is.
  struct stat st {};
  if (path.front() == '/' && stat(std::string(path).c_str(), &st) == 0) {
    native->assign(path);
    return true;
  }
  bool exists = false;
  return plat::ResolvePath(path, plat::ResolveMode::kExisting, native, &exists) == 0 && exists;
}

std::string WithBackslash(std::string_view folder) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
  return out;
}

}  // namespace kelm::mail
