/*
 * Keeps one process-wide table of drive letters and UNC roots, each bound to a native folder, and
 * answers lookups in both directions. Each public function that uses the table takes its mutex and
 * makes sure the defaults and the environment setting are loaded before it reads or changes
 * anything. Keys are case-folded on the way in and on lookup, so spelling in either case finds the
 * same entry. Work that touches the file system or the mount table is done on copies, after the
 * lock is released.
 */
#include "platform/fs/drive_map.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/fs/mount_table.h"
#include "platform/fs/name_fold.h"

namespace kelm::plat {

namespace {

struct Mapping {
  std::string root;  // native, no trailing "/" except for "/"
  DriveKind kind = DriveKind::kFixed;
};

// mu guards the other members; the functions named ...Locked expect the caller to hold it, and
// would deadlock if they took it again.
struct DriveMap {
  std::mutex mu;
  bool loaded = false;
  std::map<char, Mapping> letters;
  // Keyed by the folded "\\SERVER\SHARE" with "\" separators; the value keeps
  // the spelling first given.
  std::map<std::string, std::pair<std::string, Mapping>> unc;
};

DriveMap& Map() {
  static DriveMap* map = new DriveMap;  // never destroyed: used until exit
  return *map;
}

std::string NormalRoot(std::string_view native) {
  // The size test in the loop below keeps "/" itself from shrinking to an empty string, which
  // would mean removal elsewhere.
  std::string r(native);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r;
}

// "\\SRV\SHARE" or "//srv/share/" -> "\\SRV\SHARE" spelling, or "" when malformed.
std::string NormalUnc(std::string_view unc) {
  std::string s(unc);
  for (char& c : s)
    if (c == '/') c = '\\';
  while (!s.empty() && s.back() == '\\') s.pop_back();
  // Five characters is the shortest possible root, as in "\\a\b".
  if (s.size() < 5 || s[0] != '\\' || s[1] != '\\') return {};
  size_t sep = s.find('\\', 2);
  if (sep == std::string::npos || sep == 2 || sep + 1 >= s.size()) return {};
  // A third component, as in "\\SRV\SHARE\dir", makes it a path and not a root.
  if (s.find('\\', sep + 1) != std::string::npos) return {};
  return s;
}

bool ParseKind(std::string_view text, DriveKind* kind) {
  static const std::pair<const char*, DriveKind> kNames[] = {
      {"fixed", DriveKind::kFixed},   {"removable", DriveKind::kRemovable},
      {"remote", DriveKind::kRemote}, {"cdrom", DriveKind::kCdrom},
      {"ramdisk", DriveKind::kRamdisk}};
  for (auto& [name, k] : kNames)
    if (text == name) {
      *kind = k;
      return true;
    }
  return false;
}

// An empty folder removes the letter. Folding it first makes 'd' and 'D' one entry.
void SetLetterLocked(DriveMap& m, char letter, std::string_view native, DriveKind kind) {
  letter = static_cast<char>(FoldCp1252(static_cast<unsigned char>(letter)));
  if (native.empty())
    m.letters.erase(letter);
  else
    m.letters[letter] = Mapping{NormalRoot(native), kind};
}

void SetUncLocked(DriveMap& m, const std::string& unc, std::string_view native, DriveKind kind) {
  std::string key = FoldName(unc, &FoldCp1252);
  if (native.empty())
    m.unc.erase(key);
  else
    m.unc[key] = {unc, Mapping{NormalRoot(native), kind}};
}

// Entries that do not parse are ignored: a bad setting must not stop the
// program, and the drive it meant stays absent.
void LoadEnvLocked(DriveMap& m) {
  const char* env = std::getenv("KELM_DRIVE_MAP");
  if (!env) return;
  std::string_view all(env);
  while (!all.empty()) {
    size_t semi = all.find(';');
    // Without a further ";", find gives npos and substr takes the whole remainder as the last
    // entry.
    std::string_view item = all.substr(0, semi);
    all = semi == std::string_view::npos ? std::string_view{} : all.substr(semi + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    DriveKind kind = DriveKind::kFixed;
    size_t bar = value.rfind('|');
    bool kind_given = false;
    // The part after the last "|" is cut off only if it names a known type; otherwise it stays in
    // the folder, so "/mnt/a|b" is kept whole.
    if (bar != std::string_view::npos && ParseKind(value.substr(bar + 1), &kind)) {
      value = value.substr(0, bar);
      kind_given = true;
    }
    // A relative folder is skipped, but an empty one goes on, since it asks for removal.
    if (!value.empty() && value[0] != '/') continue;
    if ((key.size() == 1 || (key.size() == 2 && key[1] == ':')) &&
        ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= 'a' && key[0] <= 'z'))) {
      SetLetterLocked(m, key[0], value, kind);
    } else {
      std::string unc = NormalUnc(key);
      // Letters default to fixed and UNC roots to remote, so it matters whether a type was given.
      if (!unc.empty()) SetUncLocked(m, unc, value, kind_given ? kind : DriveKind::kRemote);
    }
  }
}

void EnsureLoadedLocked(DriveMap& m) {
  if (m.loaded) return;
  m.loaded = true;
  m.letters.clear();
  m.unc.clear();
  // Set before the environment is read, so that an entry "C=" can remove it or another can replace
  // it.
  m.letters['C'] = Mapping{"/", DriveKind::kFixed};
  LoadEnvLocked(m);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether `path` is `root` or lies below it.
bool Contains(const std::string& root, std::string_view path) {
  // "/" needs its own case: the test below would look for a second "/" right after it and reject
  // "/home".
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // The next character must be a separator, or "/mnt/d" would claim "/mnt/data".
  return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

bool SetDriveRoot(char letter, std::string_view native_root, DriveKind kind) {
  if (!IsLetter(letter)) return false;
  if (!native_root.empty() && native_root[0] != '/') return false;
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  // Loading clears the table, so it has to happen before the new entry is stored, or the first
  // later lookup would wipe it.
  EnsureLoadedLocked(m);
  SetLetterLocked(m, letter, native_root, kind);
  return true;
}

bool SetUncRoot(std::string_view unc_root, std::string_view native_root, DriveKind kind) {
  std::string unc = NormalUnc(unc_root);
  if (unc.empty()) return false;
  if (!native_root.empty() && native_root[0] != '/') return false;
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  EnsureLoadedLocked(m);
  SetUncLocked(m, unc, native_root, kind);
  return true;
}

void ResetDriveMap() {
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  // Cleared and reloaded under one lock, so no other thread sees a half-filled table.
  m.loaded = false;
  EnsureLoadedLocked(m);
}

std::optional<std::string> DriveRoot(char letter) {
  if (!IsLetter(letter)) return std::nullopt;
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  EnsureLoadedLocked(m);
  auto it = m.letters.find(static_cast<char>(FoldCp1252(static_cast<unsigned char>(letter))));
  if (it == m.letters.end()) return std::nullopt;
  return it->second.root;
}

std::optional<std::string> UncRoot(std::string_view unc_root) {
  std::string unc = NormalUnc(unc_root);
  if (unc.empty()) return std::nullopt;
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  EnsureLoadedLocked(m);
  auto it = m.unc.find(FoldName(unc, &FoldCp1252));
  if (it == m.unc.end()) return std::nullopt;
  return it->second.second.root;
}

std::vector<char> MappedDrives() {
  DriveMap& m = Map();
  std::lock_guard<std::mutex> lock(m.mu);
  EnsureLoadedLocked(m);
  std::vector<char> out;
  for (auto& [letter, mapping] : m.letters) out.push_back(letter);
  return out;
}

std::optional<std::string> DriveNetworkName(char letter) {
  if (!IsLetter(letter)) return std::nullopt;
  std::string root;
  {
    DriveMap& m = Map();
    std::lock_guard<std::mutex> lock(m.mu);
    EnsureLoadedLocked(m);
    auto it = m.letters.find(static_cast<char>(FoldCp1252(static_cast<unsigned char>(letter))));
    if (it == m.letters.end()) return std::nullopt;
    root = it->second.root;
    // The folders must be equal, not nested: with D: and "\\SRV\SHARE" both on "/srv/share", D:
    // answers "\\SRV\SHARE". If several roots share the folder, the first in key order wins.
    for (auto& [key, value] : m.unc)
      if (value.second.root == root) return value.first;
  }
  return SmbShareMountedAt(root);
}

DriveKind DriveType(char letter) {
  if (!IsLetter(letter)) return DriveKind::kNoRoot;
  // Copied out so that stat, which can block on a network mount, runs without the lock.
  Mapping mapping;
  {
    DriveMap& m = Map();
    std::lock_guard<std::mutex> lock(m.mu);
    EnsureLoadedLocked(m);
    auto it = m.letters.find(static_cast<char>(FoldCp1252(static_cast<unsigned char>(letter))));
    if (it == m.letters.end()) return DriveKind::kNoRoot;
    mapping = it->second;
  }
  struct stat st;
  if (stat(mapping.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DriveKind::kNoRoot;
  return mapping.kind;
}

std::optional<std::string> NativeToWin(std::string_view native_path) {
  std::string best_prefix;  // Windows form of the best root, without trailing "\"
  size_t best_len = 0;
  bool found = false;
  {
    DriveMap& m = Map();
    std::lock_guard<std::mutex> lock(m.mu);
    EnsureLoadedLocked(m);
    auto consider = [&](const std::string& root, std::string win) {
      if (!Contains(root, native_path)) return;
      // "/" counts as length 0 so that the path keeps its leading slash: "/home/ann" on C: becomes
      // "C:" plus "\home\ann". With D: on "/mnt/d", "/mnt/d/x" loses six characters and gives
      // "D:\x".
      size_t len = root == "/" ? 0 : root.size();
      // On equal length the earlier candidate stays, so letters win over UNC roots and lower
      // letters over higher ones.
      if (found && len <= best_len) return;
      found = true;
      best_len = len;
      best_prefix = std::move(win);
    };
    for (auto& [letter, mapping] : m.letters) consider(mapping.root, std::string{letter, ':'});
    for (auto& [key, value] : m.unc) consider(value.second.root, value.first);
  }
  if (!found) return std::nullopt;
  std::string rest(native_path.substr(best_len));
  for (char& c : rest)
    if (c == '/') c = '\\';
  // Collapse repeated separators.
  std::string out = best_prefix;
  for (char c : rest) {
    if (c == '\\' && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  // Drops a trailing separator, so "/home/" gives "C:\home"; "/" is cut to "C:" and gets its
  // backslash back below. Length 2 there can only be a letter, as a UNC root has at least five
  // characters.
  if (out.size() > best_prefix.size() && out.back() == '\\') out.pop_back();
  if (out.size() == best_prefix.size() && out.size() == 2) out += '\\';  // a bare drive is its root
  return out;
}

}  // namespace kelm::plat
