#include "mailstore/ini_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/path_resolve.h"
#include "platform/registry/atomic_write.h"

namespace kelm::mail {

namespace {

// INI files are small; anything larger is not one and is left alone.
constexpr size_t kMaxIniBytes = 16u << 20;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string ResolveMailPath(std::string_view path, bool* exists) {
  std::string native;
  bool found = false;
  if (plat::ResolvePath(path, plat::ResolveMode::kCreate, &native, &found) != 0) {
    native.clear();
    found = false;
  }
  if (exists) *exists = found;
  return native;
}

TIniFile::TIniFile(std::string_view path) {
  bool exists = false;
  native_ = ResolveMailPath(path, &exists);
  doc_.Parse({});
  if (!exists) return;
  int fd = open(native_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    read_ok_ = errno == ENOENT;
    return;
  }
  struct stat st;
  std::string bytes;
  read_ok_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && plat::ReadWholeFile(fd, kMaxIniBytes, &bytes) == 0;
  close(fd);
  if (read_ok_) doc_.Parse(bytes);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const plat::ini::Line* line = doc_.Find(Trim(section), Trim(key));
  return line ? line->value : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const plat::ini::Line* line = doc_.Find(Trim(section), Trim(key));
  return line ? plat::ini::ParseInt(line->value, def) : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return doc_.Find(Trim(section), Trim(key)) != nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return doc_.HasSection(Trim(section)); }

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const { return doc_.Keys(Trim(section)); }

std::vector<std::string> TIniFile::ReadSections() const { return doc_.Sections(); }

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!plat::ini::ValidSection(section) || !plat::ini::ValidKey(key) || Trim(key).empty()) return false;
  std::string clean;
  clean.reserve(value.size());
  for (char c : value)
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  doc_.Set(Trim(section), Trim(key), clean);
  return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) { doc_.DeleteKey(Trim(section), Trim(key)); }

void TIniFile::EraseSection(std::string_view section) { doc_.DeleteSection(Trim(section)); }

int TIniFile::UpdateFile() {
  if (native_.empty()) return ENOENT;
  if (!read_ok_) return EIO;
  return plat::ReplaceFileAtomically(native_, doc_.Serialise(), 0600, /*keep_mode=*/true);
}

}  // namespace kelm::mail
