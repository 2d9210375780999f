#include "platform/ipc/runtime_dir.h"

#include <cerrno>
#include <cstdio>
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeRuntimeName(std::string_view name) {
  std::string enc;
  for (unsigned char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.';
    if (keep) {
      enc += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      enc += hex;
    }
  }
  return enc;
}

std::string DecodeRuntimeName(std::string_view enc) {
  std::string out;
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] == '%' && i + 2 < enc.size() && HexValue(enc[i + 1]) >= 0 && HexValue(enc[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(enc[i + 1]) * 16 + HexValue(enc[i + 2]));
      i += 2;
      continue;
    }
    out += enc[i];
  }
  return out;
}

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
