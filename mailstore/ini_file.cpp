/*
 * Keeps an INI file as a parsed document in memory: reads and changes work on that document, and
 * only UpdateFile writes it to disk. The constructor resolves the path, loads the file and
 * remembers a failure of either step. After a failure the object still answers as an empty
 * document, but UpdateFile returns the kept error instead of writing. Names are trimmed for
 * lookups and changes alike, and written values pass through CleanValue.
 */
#include "mailstore/ini_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "platform/fs/errors.h"
#include "platform/fs/path_resolve.h"
#include "platform/registry/atomic_write.h"

namespace kelm::mail {

namespace {

// INI files are small; anything larger is not one and is left alone.
constexpr size_t kMaxIniBytes = 16u << 20;

// The result is a view into the caller's text and lives no longer than that text. Only blanks and
// tabs go; line ends stay.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Caller text loses what would end its line. A value that reading would
// change (blanks at its ends are trimmed, one pair of quotes around it is
// removed) is written inside quotes, so that it reads back as it was.
std::string CleanValue(std::string_view value) {
  std::string clean;
  clean.reserve(value.size() + 2);
  for (char c : value)
    if (c != '\r' && c != '\n' && c != '\0') clean += c;
  if (clean.empty()) return clean;
  // A lone quote is no pair, hence the size test. The value 'a' with its quotes is stored as
  // "'a'", and reading takes off only the outer pair; an x with a blank before it is stored as "
  // x".
  const bool quoted = clean.size() >= 2 && (clean.front() == '"' || clean.front() == '\'') && clean.back() == clean.front();
  if (quoted || IsBlank(clean.front()) || IsBlank(clean.back())) clean = '"' + clean + '"';
  return clean;
}

// A key of blanks alone would be empty once trimmed, so it is refused too.
bool KeyAccepted(std::string_view key) { return plat::ini::ValidKey(key) && !Trim(key).empty(); }

// Reads a regular file whole; a FIFO or device never blocks the read, as the
// open does not wait and anything but a regular file is refused.
int ReadIniBytes(const std::string& native, std::string* bytes, bool* absent) {
  *absent = false;
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *absent = errno == ENOENT;
    // A file that vanished after its path was resolved counts as absent, not as an error, so the
    // document stays empty and can still be saved.
    return *absent ? 0 : plat::ErrnoToWin(errno);
  }
  struct stat st;
  int err = 0;
  // The type is checked on the open descriptor, not on the path, so the file checked is the very
  // one read.
  if (fstat(fd, &st) != 0) {
    err = plat::ErrnoToWin(errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = plat::kFsAccessDenied;
  } else {
    const int rc = plat::ReadWholeFile(fd, kMaxIniBytes, bytes);
    err = rc == EFBIG ? kIniFileTooLarge : plat::ErrnoToWin(rc);
  }
  close(fd);
  return err;
}

}  // namespace

// On failure the returned path is empty and *exists is false, with the code in *error. Either
// pointer may be null. An empty path is an error of its own and is not passed to the resolver.
std::string ResolveMailPath(std::string_view path, bool* exists, int* error) {
  std::string native;
  bool found = false;
  const int rc = path.empty() ? plat::kFsPathNotFound
                              : plat::ResolvePath(path, plat::ResolveMode::kCreate, &native, &found);
  if (rc != 0) {
    native.clear();
    found = false;
  }
  if (exists) *exists = found;
  if (error) *error = rc;
  return native;
}

TIniFile::TIniFile(std::string_view path) {
  bool exists = false;
  native_ = ResolveMailPath(path, &exists, &resolve_error_);
  // Starts from an empty document, so lookups give their defaults when the file is missing or
  // cannot be read.
  doc_.Parse({});
  if (!exists) return;
  std::string bytes;
  bool absent = false;
  read_error_ = ReadIniBytes(native_, &bytes, &absent);
  if (read_error_ == 0 && !absent) doc_.Parse(bytes);
}

// The default stands in for a missing key only; a key with an empty value gives the empty string.
std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const plat::ini::Line* line = doc_.Find(Trim(section), Trim(key));
  return line ? line->value : std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const plat::ini::Line* line = doc_.Find(Trim(section), Trim(key));
  return line ? plat::ini::ParseInt(line->value, def) : def;
}

// Any number other than 0 counts as true, not just the 1 that WriteBool stores.
bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return doc_.Find(Trim(section), Trim(key)) != nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return doc_.HasSection(Trim(section)); }

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const { return doc_.Keys(Trim(section)); }

std::vector<std::string> TIniFile::ReadSections() const { return doc_.Sections(); }

// A section that occurs more than once is read as one, in file order, since inside is set again at
// each heading. Of keys that differ only in ASCII case the first wins: Key=1 followed by KEY=2
// gives the single pair Key, 1.
std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const {
  using plat::ini::Line;
  const std::string_view want = Trim(section);
  std::vector<std::pair<std::string, std::string>> out;
  std::unordered_set<std::string> taken;  // lower-cased
  bool inside = false;
  for (const Line& l : doc_.lines()) {
    if (l.kind == Line::kSection) {
      inside = plat::ini::NamesEqual(l.name, want);
      continue;
    }
    if (!inside || l.kind != Line::kKey) continue;
    std::string f = l.name;
    for (char& c : f)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (taken.insert(std::move(f)).second) out.emplace_back(l.name, l.value);
  }
  return out;
}

// A refused name gives false and leaves the document unchanged.
bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!plat::ini::ValidSection(section) || !KeyAccepted(key)) return false;
  doc_.Set(Trim(section), Trim(key), CleanValue(value));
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

bool TIniFile::ReplaceSection(std::string_view section,
                              const std::vector<std::pair<std::string, std::string>>& values) {
  // Checked before anything is erased, so a refused name costs no existing values.
  if (!plat::ini::ValidSection(section) || Trim(section).empty()) return false;
  EraseSection(section);
  std::string added;
  // Pairs with a refused key are skipped without failing the call. If none is left, the section
  // stays erased and the result is still true.
  for (const auto& [key, value] : values)
    if (KeyAccepted(key)) added += std::string(Trim(key)) + "=" + CleanValue(value) + "\r\n";
  if (added.empty()) return true;
  // As a key written into a missing section: a blank line, then the section
  // at the end of the file.
  const std::vector<plat::ini::Line>& lines = doc_.lines();
  std::string text = doc_.Serialise();
  if (!lines.empty() && !Trim(lines.back().text).empty()) text += "\r\n";
  text += "[" + std::string(Trim(section)) + "]\r\n" + added;
  // The text is parsed again so that the document's lines include the new section for later
  // lookups.
  doc_.Parse(text);
  return true;
}

// Gives 0 on success. The kept errors are tested first, because saving after a failed read would
// replace the file's real content with a document that never held it.
int TIniFile::UpdateFile() {
  if (resolve_error_ != 0) return resolve_error_;
  if (native_.empty()) return plat::kFsPathNotFound;
  if (read_error_ != 0) return read_error_;
  return plat::ErrnoToWin(plat::ReplaceFileAtomically(native_, doc_.Serialise(), 0600, /*keep_mode=*/true));
}

}  // namespace kelm::mail
