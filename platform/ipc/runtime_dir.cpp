#include "platform/ipc/runtime_dir.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/fs/private_folder.h"
#include "platform/registry/atomic_write.h"

namespace kelm::plat {

namespace {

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
  // A folder in a place others can write (/tmp) is used only when it is a real
  // folder of ours: another user could have prepared one to catch or block our
  // lock files, and then a fresh folder is made beside it.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg == '/') {
    std::string dir = plat::MakePrivateFolder(std::string(xdg) + "/quorvel");
    if (!dir.empty()) return dir;
  }
  return plat::MakePrivateFolder("/tmp/quorvel-" + std::to_string(geteuid()));
}

}  // namespace kelm::plat
