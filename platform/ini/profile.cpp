/*
 * Reads and edits INI files whole: each read loads and parses the file again, so a change by
 * another process shows at the next call. File edits go through EditFile, which holds a mutex and
 * a lock file around load, change and replace. The char-buffer functions are thin layers over the
 * std::string ones, adding the meaning of null arguments and the filling of the buffer. The
 * win.ini calls turn section "Intl" aside to the settings store and locale, and use the file for
 * the rest.
 */
#include "platform/ini/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini/ini_document.h"
#include "platform/ini/intl_settings.h"
#include "platform/ipc/runtime_dir.h"
#include "platform/registry/atomic_write.h"
#include "platform/registry/registry.h"

namespace kelm::plat {

namespace {

// Profile files are small; anything larger is not one, and is neither read
// nor overwritten.
constexpr size_t kMaxProfileBytes = 16u << 20;

// Serialises this process's writers; the lock file serialises processes.
std::mutex g_write_mu;

// Loads a profile file; a missing file is an empty document. False when the
// file exists but cannot be read (then it must not be overwritten either).
bool Load(const std::string& path, ini::Document* doc) {
  // Empties the document first, so the return for an absent file hands back no lines from earlier
  // use.
  doc->Parse({});
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // ENOTDIR means that a parent in the path is a plain file, so the profile cannot exist either.
  // Other errors, such as EACCES, give false: readers then answer with their default and EditFile
  // stops before replacing a file it could not read.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
  struct stat st;
  std::string bytes;
  // A directory can also be opened read-only, hence the S_ISREG test before reading.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(fd, kMaxProfileBytes, &bytes) == 0;
  close(fd);
  if (ok) doc->Parse(bytes);
  return ok;
}

// Section and key names are taken without surrounding blanks, as they are
// read from the file.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using ini::HasLineBreakOrNul;
using ini::ValidKey;
using ini::ValidSection;

// The lock that serialises writers of one file across processes: a lock file
// in the runtime folder named by a hash of the file's absolute path (the
// profile's own folder may be shared or read-only for lock files).
std::string LockFileFor(const std::string& path) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  // A relative path is joined to the working directory before hashing, so "a/b.ini" used in /srv
  // gets the same lock as "/srv/a/b.ini".
  std::string abs = path;
  if (!abs.empty() && abs[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) abs = std::string(cwd) + "/" + abs;
  }
  // Each byte is XORed in and the product wraps modulo 2^64. The 16 hex digits make a short name
  // without slashes, whatever the path holds. Two paths with the same hash would share a lock,
  // which costs only waiting.
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : abs) h = (h ^ c) * 1099511628211ull;
  char name[48];
  snprintf(name, sizeof name, "/ini-%016llx.lock", static_cast<unsigned long long>(h));
  return dir + name;
}

// Applies an edit to a file: load, edit, write when changed.
template <typename Edit>
bool EditFile(std::string_view file, Edit edit) {
  if (file.empty()) return false;
  std::string path = ProfilePath(file);
  if (path.empty()) return false;
  // Only the folder for bare names is made here; a path with "/" needs its folder to exist
  // already.
  if (file.find('/') == file.npos) MakeFolders(ProfileFolder());
  // Both locks are taken before Load and held until the file is replaced. Otherwise two writers
  // could start from the same old text, and the later replacement would drop the earlier one's
  // key. The file lock is declared after this guard, so it is released first.
  std::lock_guard<std::mutex> guard(g_write_mu);
  std::string lock_path = LockFileFor(path);
  std::unique_ptr<FileLock> lock;
  if (!lock_path.empty()) {
    lock = std::make_unique<FileLock>(lock_path);
    if (!lock->ok()) return false;
  }
  ini::Document doc;
  if (!Load(path, &doc)) return false;
  // The edit reports whether it changed the document. Without a change there is no write, so
  // deleting from a file that does not exist does not create it.
  if (!edit(doc)) return true;  // nothing changed
  return ReplaceFileAtomically(path, doc.Serialise(), 0600, /*keep_mode=*/true) == 0;
}

// Blanks are stripped from the default only: a stored value may hold trailing blanks on purpose,
// inside quotes.
std::string DefaultText(const char* def) {
  std::string d = def ? def : "";
  while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
  return d;
}

// Copies a value as the profile functions do: cut to size - 1.
uint32_t CopyValue(const std::string& text, char* buffer, uint32_t size) {
  // Size 0 must leave here, since size - 1 would wrap to 4294967295.
  if (!buffer || size == 0) return 0;
  // "hello" with size 4 gives n = 3: the buffer holds "hel" and a NUL.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<uint32_t>(n);
}

// Copies a list of names, each followed by NUL, and one more NUL; a list that
// does not fit is cut and ends in two NULs, giving size - 2.
uint32_t CopyList(const std::vector<std::string>& names, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  std::string all;
  for (const std::string& n : names) {
    all += n;
    all += '\0';
  }
  // The extra 1 is the closing NUL: "k1" and "k2" make 6 bytes and need a buffer of 7. An empty
  // list fits any size from 1 up and gives a single NUL.
  if (all.size() + 1 <= size) {
    std::memcpy(buffer, all.data(), all.size());
    buffer[all.size()] = 0;
    return static_cast<uint32_t>(all.size());
  }
  // With size 1 there is no room for two NULs, and size - 2 below would wrap.
  if (size < 2) {
    buffer[0] = 0;
    return 0;
  }
  // For the same list and size 5, three bytes are copied ("k1" and its NUL), two NULs follow and
  // the result is 3. A cut may also fall inside a name.
  std::memcpy(buffer, all.data(), size - 2);
  buffer[size - 2] = 0;
  buffer[size - 1] = 0;
  return size - 2;
}

// Blanks and case do not matter, so " INTL " counts as well.
bool IsIntl(std::string_view section) { return ini::NamesEqual(Trim(section), "Intl"); }

}  // namespace

std::string ProfileFolder() {
  // The folder of the user settings store.
  std::string file = RegRootFile(RegRoot::kCurrentUser);
  size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

std::string ProfilePath(std::string_view file) {
  // An empty name would give the folder with a slash at its end, so the functions below test for
  // an empty file name before they use this path.
  if (file.find('/') != file.npos) return std::string(file);
  std::string folder = ProfileFolder();
  return folder.empty() ? std::string() : folder + "/" + std::string(file);
}

std::string ProfileGetString(std::string_view file, std::string_view section, std::string_view key,
                             std::string_view def) {
  ini::Document doc;
  if (file.empty() || !Load(ProfilePath(file), &doc)) return std::string(def);
  const ini::Line* line = doc.Find(Trim(section), Trim(key));
  return line ? line->value : std::string(def);
}

int32_t ProfileGetInt(std::string_view file, std::string_view section, std::string_view key, int32_t def) {
  ini::Document doc;
  if (file.empty() || !Load(ProfilePath(file), &doc)) return def;
  const ini::Line* line = doc.Find(Trim(section), Trim(key));
  // def serves twice: for a key that is not there and, inside ParseInt, for an empty value. With
  // def 5, "e=" gives 5 but "d=abc" gives 0.
  return line ? ini::ParseInt(line->value, def) : def;
}

std::vector<std::string> ProfileSections(std::string_view file) {
  ini::Document doc;
  if (file.empty() || !Load(ProfilePath(file), &doc)) return {};
  return doc.Sections();
}

std::vector<std::string> ProfileKeys(std::string_view file, std::string_view section) {
  ini::Document doc;
  if (file.empty() || !Load(ProfilePath(file), &doc)) return {};
  return doc.Keys(Trim(section));
}

bool ProfileSectionExists(std::string_view file, std::string_view section) {
  ini::Document doc;
  return !file.empty() && Load(ProfilePath(file), &doc) && doc.HasSection(Trim(section));
}

bool ProfileWriteString(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view value) {
  section = Trim(section);
  key = Trim(key);
  // Checked after trimming, because the trimmed text is what gets written: " [x" becomes "[x" and
  // is refused. Refusal comes before EditFile, so no lock is taken and no file is touched.
  if (!ValidSection(section) || !ValidKey(key) || HasLineBreakOrNul(value)) return false;
  return EditFile(file, [&](ini::Document& doc) { return doc.Set(section, key, value); });
}

bool ProfileDeleteKey(std::string_view file, std::string_view section, std::string_view key) {
  return EditFile(file, [&](ini::Document& doc) { return doc.DeleteKey(Trim(section), Trim(key)); });
}

bool ProfileDeleteSection(std::string_view file, std::string_view section) {
  return EditFile(file, [&](ini::Document& doc) { return doc.DeleteSection(Trim(section)); });
}

bool ProfileApply(std::string_view file, const std::vector<ProfileChange>& changes) {
  // The whole batch is checked before the first edit, so a bad last entry cannot leave earlier
  // ones applied.
  for (const ProfileChange& c : changes) {
    if (!ValidSection(Trim(c.section))) return false;
    if (!c.key.empty() && (!ValidKey(Trim(c.key)) || HasLineBreakOrNul(c.value))) return false;
  }
  return EditFile(file, [&](ini::Document& doc) {
    // The |= below evaluates its right side for each change; a short-circuiting || would skip the
    // edits after the first that changed something.
    bool changed = false;
    for (const ProfileChange& c : changes)
      changed |= c.key.empty() ? doc.DeleteSection(Trim(c.section)) : doc.Set(Trim(c.section), Trim(c.key), c.value);
    return changed;
  });
}

uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer,
                                 uint32_t size, const char* file) {
  if (!file || !*file) return CopyValue(DefaultText(def), buffer, size);
  // Section is tested before key, so two nulls list the sections.
  if (!section) return CopyList(ProfileSections(file), buffer, size);
  if (!key) return CopyList(ProfileKeys(file, section), buffer, size);
  return CopyValue(ProfileGetString(file, section, key, DefaultText(def)), buffer, size);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int32_t def, const char* file) {
  // Nulls are caught here because a string_view cannot be built from a null pointer; an empty file
  // name passes and gets def further down.
  if (!section || !key || !file) return static_cast<uint32_t>(def);
  return static_cast<uint32_t>(ProfileGetInt(file, section, key, def));
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !file) return false;
  // A null key deletes the section whatever value holds, so it must be tested before value.
  if (!key) return ProfileDeleteSection(file, section);
  if (!value) return ProfileDeleteKey(file, section, key);
  return ProfileWriteString(file, section, key, value);
}

std::string WinIniGetString(std::string_view section, std::string_view key, std::string_view def) {
  if (IsIntl(section)) {
    // found is asked for because an empty result can be a real setting. Only when it stays false
    // does the lookup go on to the file.
    bool found = false;
    std::string v = IntlGet(Trim(key), &found);
    if (found) return v;
  }
  return ProfileGetString("win.ini", section, key, def);
}

int32_t WinIniGetInt(std::string_view section, std::string_view key, int32_t def) {
  if (IsIntl(section)) {
    bool found = false;
    std::string v = IntlGet(Trim(key), &found);
    if (found) return ini::ParseInt(v, def);
  }
  return ProfileGetInt("win.ini", section, key, def);
}

uint32_t GetProfileString(const char* section, const char* key, const char* def, char* buffer, uint32_t size) {
  if (!section) return CopyList(ProfileSections("win.ini"), buffer, size);
  if (!key) return CopyList(ProfileKeys("win.ini", section), buffer, size);
  return CopyValue(WinIniGetString(section, key, DefaultText(def)), buffer, size);
}

uint32_t GetProfileInt(const char* section, const char* key, int32_t def) {
  if (!section || !key) return static_cast<uint32_t>(def);
  return static_cast<uint32_t>(WinIniGetInt(section, key, def));
}

bool WriteProfileString(const char* section, const char* key, const char* value) {
  if (!section) return false;
  if (!IsIntl(section)) return WritePrivateProfileString(section, key, value, "win.ini");
  // International settings live in the settings store.
  if (!key) {
    // Removing the store key drops all overrides at once, and the locale's values show again. A
    // key that was not there counts as deleted.
    int32_t rc = RegDeleteKey(RegRoot::kCurrentUser, kIntlSettingsKey);
    return rc == kRegOk || rc == kRegNotFound;
  }
  std::string_view k(key);
  if (HasLineBreakOrNul(k)) return false;
  RegKey reg;
  if (!value) {
    if (reg.Open(RegRoot::kCurrentUser, kIntlSettingsKey) != kRegOk) return true;
    int32_t rc = reg.DeleteValue(k);
    return rc == kRegOk || rc == kRegNotFound;
  }
  // Create comes first, as the key may not exist before the first setting is written; if it fails,
  // WriteString is not run.
  return reg.Create(RegRoot::kCurrentUser, kIntlSettingsKey) == kRegOk && reg.WriteString(k, value) == kRegOk;
}

}  // namespace kelm::plat
