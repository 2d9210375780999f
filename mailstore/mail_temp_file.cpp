/*
 * Makes and fills temporary files in a folder of this process. WriteMailTempFile builds on
 * CreateMailTempFile, which asks PrivateFolder for the folder on each call and passes the
 * extension through SafeExtension. The caller's path is set only on success.
 */
#include "mailstore/mail_temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs/private_folder.h"

namespace kelm::mail {

namespace {

std::string PrivateFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A folder of this process: what a killed process left goes with the next one.
  return plat::MakeProcessFolder(std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kelmu-" + std::to_string(getuid()));
}

}  // namespace

void ClaimMailTempFolder() { PrivateFolder(); }

std::string SafeExtension(std::string_view file_name) {
  const size_t cut = file_name.find_last_of("/\\");
  // The folder part goes first, so a dot in a folder name, as in "a.b/c", yields no extension.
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
  const std::string dir = PrivateFolder();
  if (dir.empty()) return false;
  std::string name = dir + "/KELMU-XXXXXX";
  // The "x." prefix gives SafeExtension a dot to find.
  const std::string safe = SafeExtension("x." + std::string(ext));
  // mkstemps needs the length after the six X characters, dot included: "pdf" gives 4.
  const int suffix = safe.empty() ? 0 : static_cast<int>(safe.size()) + 1;
  if (!safe.empty()) name += "." + safe;
  const int fd = mkstemps(name.data(), suffix);
  if (fd < 0) return false;
  close(fd);
  *path = name;
  return true;
}

bool WriteMailTempFile(std::string_view ext, std::string_view bytes, std::string* path) {
  std::string made;
  if (!CreateMailTempFile(ext, &made)) return false;
  const int fd = open(made.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // close comes before the length check, so an opened descriptor is closed on a short write too.
  if (fd < 0 || close(fd) != 0 || done != bytes.size()) {
    unlink(made.c_str());
    return false;
  }
  *path = made;
  return true;
}

}  // namespace kelm::mail
