#include "platform/fs/path_resolve.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/fs/drive_map.h"
#include "platform/fs/errors.h"
#include "platform/fs/name_fold.h"

namespace kelm::plat {

namespace {

std::atomic<NameFoldFn> g_fold{&FoldCp1252};

// A full Windows path taken apart: its root and its components.
struct WinParts {
  char drive = 0;       // 'A'..'Z', or 0 for a UNC root
  std::string unc;      // "\\SERVER\SHARE" when drive == 0
  std::vector<std::string> parts;
  bool trailing_separator = false;
};

bool IsSep(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Appends the components of `text` to `parts`, applying "." and ".."
// lexically; ".." at the root stays at the root.
void AppendParts(std::string_view text, std::vector<std::string>* parts) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSep(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSep(text[i])) ++i;
    std::string_view part = text.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
      continue;
    }
    parts->emplace_back(part);
  }
}

std::string JoinWin(const WinParts& w) {
  std::string out = w.drive ? std::string{w.drive, ':'} : w.unc;
  if (w.parts.empty()) {
    if (w.drive) out += '\\';
    return out;
  }
  for (const std::string& p : w.parts) {
    out += '\\';
    out += p;
  }
  return out;
}

// Splits a Windows path as written ("\\SRV\SHARE\x", "C:\x", "C:x", "\x", "x")
// into its root and the text after the root. *relative says that the text
// continues the current folder (or, for "C:x", the current folder when it is
// on C:, else C:'s root). Returns false for a path with no usable root.
bool SplitRoot(std::string_view path, WinParts* root, std::string_view* rest, bool* relative,
               bool* on_current_drive) {
  *relative = false;
  *on_current_drive = false;
  if (path.size() >= 2 && IsSep(path[0]) && IsSep(path[1])) {
    // UNC: server and share.
    size_t i = 2;
    size_t server_start = i;
    while (i < path.size() && !IsSep(path[i])) ++i;
    std::string_view server = path.substr(server_start, i - server_start);
    while (i < path.size() && IsSep(path[i])) ++i;
    size_t share_start = i;
    while (i < path.size() && !IsSep(path[i])) ++i;
    std::string_view share = path.substr(share_start, i - share_start);
    if (server.empty() || share.empty()) return false;
    root->drive = 0;
    root->unc = "\\\\" + std::string(server) + "\\" + std::string(share);
    *rest = path.substr(i);
    return true;
  }
  if (path.size() >= 2 && path[1] == ':' && IsLetter(path[0])) {
    root->drive = static_cast<char>(FoldCp1252(static_cast<unsigned char>(path[0])));
    *rest = path.substr(2);
    if (rest->empty() || !IsSep((*rest)[0])) *relative = true;  // "C:x"
    return true;
  }
  *on_current_drive = true;
  *rest = path;
  if (path.empty() || !IsSep(path[0])) *relative = true;
  return true;
}

int ParseCurrentDir(WinParts* out) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return ErrnoToWin(errno) == kFsFileNotFound ? kFsPathNotFound
                                                                           : ErrnoToWin(errno);
  std::optional<std::string> win = NativeToWin(buf);
  if (!win) return kFsPathNotFound;
  std::string_view rest;
  bool relative, on_current;
  if (!SplitRoot(*win, out, &rest, &relative, &on_current)) return kFsPathNotFound;
  AppendParts(rest, &out->parts);
  return kFsOk;
}

int ParseFull(std::string_view path, WinParts* out) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return kFsInvalidName;
  *out = WinParts{};
  std::string_view rest;
  bool relative, on_current_drive;
  if (!SplitRoot(path, out, &rest, &relative, &on_current_drive)) return kFsPathNotFound;
  if (on_current_drive || relative) {
    WinParts cwd;
    int rc = ParseCurrentDir(&cwd);
    if (on_current_drive) {
      if (rc != kFsOk) return rc;
      out->drive = cwd.drive;
      out->unc = cwd.unc;
      if (relative) out->parts = cwd.parts;
    } else if (rc == kFsOk && cwd.drive == out->drive) {
      out->parts = cwd.parts;  // "C:x" on the current drive
    }
  }
  AppendParts(rest, &out->parts);
  out->trailing_separator = !rest.empty() && IsSep(rest.back());
  return kFsOk;
}

int NativeRoot(const WinParts& w, std::string* root) {
  std::optional<std::string> r = w.drive ? DriveRoot(w.drive) : UncRoot(w.unc);
  if (!r) return kFsPathNotFound;
  *root = *r;
  return kFsOk;
}

std::string JoinNative(const std::string& dir, const std::string& name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

bool HasWildcard(std::string_view s) {
  return s.find('*') != std::string_view::npos || s.find('?') != std::string_view::npos;
}

// ---- Folder cache ----------------------------------------------------------

// The names of one folder by folded name (the byte-wise smallest of each fold
// class), valid while the folder's identity and times are unchanged.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {}, ctime = {};
  NameFoldFn fold = nullptr;
  bool trusted = false;  // false: the folder changed too close to the scan
  std::unordered_map<std::string, std::string> by_fold;
};

struct FolderCache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const Listing>> folders;
  size_t names = 0;  // names held by all listings
};

FolderCache& Cache() {
  static FolderCache* cache = new FolderCache;  // used until exit
  return *cache;
}

// Bounds of the cache; when either is reached it starts afresh.
constexpr size_t kMaxCachedFolders = 256;
constexpr size_t kMaxCachedNames = size_t{1} << 18;
// File-system times come from a coarse clock: a change within a step of it of
// a scan might not move the folder's times, so a listing made within the
// window after a change is not reused. The local Linux file systems stamp
// times from the kernel's clock (a few ms a step at most); FAT keeps 2 s, and
// others are not known: 2 s there. A tray indexer updates right after mail
// arrives, and each lookup in an untrusted folder reads it whole again.
constexpr int64_t kFineWindowNs = 50'000'000, kCoarseWindowNs = 2'000'000'000;
std::atomic<int64_t> g_racy_window_ns{-1};  // -1: by file system (tests set one)

int64_t RacyWindowNs(const std::string& dir) {
  const int64_t forced = g_racy_window_ns.load();
  if (forced >= 0) return forced;
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return kCoarseWindowNs;
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x794C7630:  // overlayfs (its upper layer's times)
      return kFineWindowNs;
    default:
      return kCoarseWindowNs;
  }
}
std::atomic<uint64_t> g_scans{0};

int64_t Ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Null with *rc set when the folder cannot be read.
std::shared_ptr<const Listing> ScanFolder(const std::string& dir, const struct stat& st,
                                          NameFoldFn fold, int* rc) {
  struct timespec started;
  clock_gettime(CLOCK_REALTIME, &started);
  auto listing = std::make_shared<Listing>();
  listing->dev = st.st_dev;
  listing->ino = st.st_ino;
  listing->mtime = st.st_mtim;
  listing->ctime = st.st_ctim;
  listing->fold = fold;
  const int64_t window = RacyWindowNs(dir);
  listing->trusted = Ns(st.st_ctim) + window < Ns(started) && Ns(st.st_mtim) + window < Ns(started);
  g_scans.fetch_add(1);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    *rc = ErrnoToWin(errno);
    if (*rc == kFsFileNotFound) *rc = kFsPathNotFound;
    return nullptr;
  }
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string key = FoldName(name, fold);
    auto [it, inserted] = listing->by_fold.emplace(std::move(key), name);
    if (!inserted && name < it->second) it->second = name;
  }
  closedir(d);
  return listing;
}

// The existing name in `dir` that folds like `name` (the byte-wise smallest),
// into *found (left empty when there is none); a folder that cannot be read
// gives its code.
int FindFolded(const std::string& dir, const std::string& name, std::optional<std::string>* found) {
  found->reset();
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kFsPathNotFound;
  NameFoldFn fold = CurrentNameFold();
  std::string key = FoldName(name, fold);
  FolderCache& cache = Cache();
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    auto it = cache.folders.find(dir);
    if (it != cache.folders.end()) {
      const Listing& l = *it->second;
      if (l.trusted && l.dev == st.st_dev && l.ino == st.st_ino && l.fold == fold &&
          SameTime(l.mtime, st.st_mtim) && SameTime(l.ctime, st.st_ctim)) {
        auto hit = l.by_fold.find(key);
        if (hit != l.by_fold.end()) *found = hit->second;
        return kFsOk;
      }
    }
  }
  int rc = kFsOk;
  std::shared_ptr<const Listing> listing = ScanFolder(dir, st, fold, &rc);
  if (!listing) return rc;
  auto hit = listing->by_fold.find(key);
  if (hit != listing->by_fold.end()) *found = hit->second;
  if (!listing->trusted) return kFsOk;  // would be read again anyway
  std::lock_guard<std::mutex> lock(cache.mu);
  auto old = cache.folders.find(dir);
  if (old != cache.folders.end()) {
    cache.names -= old->second->by_fold.size();
    cache.folders.erase(old);
  }
  if (cache.folders.size() >= kMaxCachedFolders ||
      cache.names + listing->by_fold.size() > kMaxCachedNames) {
    cache.folders.clear();
    cache.names = 0;
  }
  cache.names += listing->by_fold.size();
  cache.folders[dir] = std::move(listing);
  return kFsOk;
}

// Resolves components [0, count) of `w` below `root` to an existing folder.
int ResolveFolder(const std::string& root, const WinParts& w, size_t count, std::string* dir) {
  std::string cur = root;
  struct stat st;
  if (stat(cur.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kFsPathNotFound;
  for (size_t i = 0; i < count; ++i) {
    const std::string& part = w.parts[i];
    if (HasWildcard(part)) return kFsInvalidName;
    std::string next = JoinNative(cur, part);
    if (stat(next.c_str(), &st) != 0) {
      int err = errno;
      if (err != ENOENT) return err == ENOTDIR ? kFsPathNotFound : ErrnoToWin(err);
      std::optional<std::string> found;
      if (int rc = FindFolded(cur, part, &found)) return rc;
      if (!found) return kFsPathNotFound;
      next = JoinNative(cur, *found);
      if (stat(next.c_str(), &st) != 0) return kFsPathNotFound;
    }
    if (!S_ISDIR(st.st_mode)) return kFsPathNotFound;
    cur = std::move(next);
  }
  *dir = std::move(cur);
  return kFsOk;
}

int ResolveParts(const WinParts& w, ResolveMode mode, std::string* native, bool* exists) {
  std::string root;
  if (int rc = NativeRoot(w, &root)) return rc;
  if (exists) *exists = false;
  for (const std::string& p : w.parts)
    if (HasWildcard(p)) return kFsInvalidName;
  if (w.parts.empty()) {
    struct stat st;
    if (stat(root.c_str(), &st) != 0) return kFsPathNotFound;
    if (exists) *exists = true;
    *native = root;
    return kFsOk;
  }
  // Fast path: the names as given.
  std::string exact = root;
  for (const std::string& p : w.parts) exact = JoinNative(exact, p);
  struct stat st;
  if (stat(exact.c_str(), &st) == 0) {
    if (exists) *exists = true;
    *native = std::move(exact);
    return kFsOk;
  }
  if (errno == ENAMETOOLONG) return kFsFilenameTooLong;
  std::string dir;
  if (int rc = ResolveFolder(root, w, w.parts.size() - 1, &dir)) return rc;
  const std::string& last = w.parts.back();
  std::string candidate = JoinNative(dir, last);
  if (stat(candidate.c_str(), &st) != 0) {
    int err = errno;
    if (err != ENOENT) return ErrnoToWin(err);
    std::optional<std::string> found;
    if (int rc = FindFolded(dir, last, &found)) return rc;
    if (found) {
      candidate = JoinNative(dir, *found);
      if (exists) *exists = true;
    } else if (mode == ResolveMode::kExisting) {
      return kFsFileNotFound;
    }
  } else if (exists) {
    *exists = true;
  }
  *native = std::move(candidate);
  return kFsOk;
}

}  // namespace

int FullWinPath(std::string_view path, std::string* full) {
  WinParts w;
  if (int rc = ParseFull(path, &w)) return rc;
  *full = JoinWin(w);
  return kFsOk;
}

int ResolvePath(std::string_view win_path, ResolveMode mode, std::string* native, bool* exists) {
  WinParts w;
  if (int rc = ParseFull(win_path, &w)) return rc;
  return ResolveParts(w, mode, native, exists);
}

int ResolveParent(std::string_view win_path, std::string* native_dir, std::string* name) {
  WinParts w;
  if (int rc = ParseFull(win_path, &w)) return rc;
  name->clear();
  if (!w.trailing_separator && !w.parts.empty()) {
    *name = w.parts.back();
    w.parts.pop_back();
  }
  std::string root;
  if (int rc = NativeRoot(w, &root)) return rc;
  return ResolveFolder(root, w, w.parts.size(), native_dir);
}

int CurrentDirWin(std::string* out) {
  WinParts w;
  if (int rc = ParseCurrentDir(&w)) return rc;
  *out = JoinWin(w);
  return kFsOk;
}

int SetCurrentDirWin(std::string_view win_path) {
  std::string native;
  bool exists = false;
  int rc = ResolvePath(win_path, ResolveMode::kExisting, &native, &exists);
  if (rc == kFsFileNotFound) return kFsPathNotFound;
  if (rc) return rc;
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kFsPathNotFound;
  if (chdir(native.c_str()) != 0) return ErrnoToWin(errno);
  return kFsOk;
}

void SetNameFold(NameFoldFn fold) {
  g_fold.store(fold ? fold : &FoldCp1252);
  ClearFolderCache();
}

NameFoldFn CurrentNameFold() { return g_fold.load(); }

std::string FoldName(std::string_view name) { return FoldName(name, CurrentNameFold()); }

void ClearFolderCache() {
  FolderCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.folders.clear();
  cache.names = 0;
}

void SetFolderCacheRacyWindowForTest(int64_t ns) { g_racy_window_ns.store(ns); }

int64_t FolderCacheRacyWindowForTest(const std::string& dir) { return RacyWindowNs(dir); }

uint64_t FolderScansForTest() { return g_scans.load(); }

}  // namespace kelm::plat
