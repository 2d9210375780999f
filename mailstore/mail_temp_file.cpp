#include "mailstore/mail_temp_file.h"

#include <cstdlib>
#include <unistd.h>

namespace kelm::mail {

std::string SafeExtension(std::string_view file_name) {
  const size_t cut = file_name.find_last_of("/\\");
  if (cut != std::string_view::npos) file_name.remove_prefix(cut + 1);
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext;
  for (char c : file_name.substr(dot + 1))
    if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9')) ext += c;
  if (ext.size() > 16) ext.resize(16);
  return ext;
}

bool CreateMailTempFile(std::string_view ext, std::string* path) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = dir && *dir == '/' ? dir : "/tmp";
  if (name.back() != '/') name += '/';
  name += "kelmXXXXXX";
  const std::string safe = SafeExtension("x." + std::string(ext));
  const int suffix = safe.empty() ? 0 : static_cast<int>(safe.size()) + 1;
  if (!safe.empty()) name += "." + safe;
  const int fd = mkstemps(name.data(), suffix);
  if (fd < 0) return false;
  close(fd);
  *path = name;
  return true;
}

}  // namespace kelm::mail
