#include "mailstore/mail_temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace kelm::mail {

namespace {

constexpr size_t kMaxExtension = 16;

std::mutex g_mu;
std::string g_folder;  // made by this process; empty until first needed

bool OurFolder(const std::string& dir) {
  struct stat st {};
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The folder, made again when it has gone meanwhile.
std::string Folder() {
  if (!g_folder.empty() && OurFolder(g_folder)) return g_folder;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string templ = base + "/kelmu-XXXXXX";
  g_folder = mkdtemp(templ.data()) ? templ : std::string();
  return g_folder;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string AttachmentExtension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = file_name.substr(dot + 1);
  if (ext.empty() || ext.size() > kMaxExtension) return {};
  for (char c : ext)
    if (!IsAlnum(c)) return {};
  return "." + std::string(ext);
}

int CreateAttachmentTempFile(std::string_view file_name, int max_len, std::string* path) {
  std::lock_guard<std::mutex> lock(g_mu);
  const std::string folder = Folder();
  if (folder.empty()) return -1;
  const std::string ext = AttachmentExtension(file_name);
  std::string templ = folder + "/KELxxxxxx" + ext;
  if (max_len < 0 || templ.size() > static_cast<size_t>(max_len)) return -1;
  templ.replace(folder.size() + 4, 6, "XXXXXX");
  // Opened with O_CREAT | O_EXCL and mode 0600.
  const int fd = mkostemps(templ.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (fd < 0) return -1;
  *path = templ;
  return fd;
}

void RemoveAttachmentFolderIfEmpty() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_folder.empty() && rmdir(g_folder.c_str()) == 0) g_folder.clear();
}

}  // namespace kelm::mail
