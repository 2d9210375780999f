#include "platform/fs/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/fs/dos_time.h"
#include "platform/fs/errors.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/name_fold.h"
#include "platform/fs/path_resolve.h"

namespace kelm::plat {

namespace {

// Wildcards after the translation Windows applies to a search pattern.
constexpr char kDosStar = '<';  // "*" before a ".": up to the last dot of the name
constexpr char kDosQm = '>';    // "?": one character, or none at a dot or the end
constexpr char kDosDot = '"';   // "." before a wildcard or at the end: a dot, or the end

struct Search {
  std::string dir;                 // native folder
  int dir_fd = -1;                 // the folder, so that each entry's look-up starts there
  std::vector<std::string> names;  // candidates in listing order
  size_t next = 0;
  uint32_t exclude = 0;            // attribute bits that leave an entry out
  Search() = default;
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() {
    if (dir_fd >= 0) close(dir_fd);
  }
};

struct SearchTable {
  std::mutex mu;
  int32_t last = 0;
  std::map<int32_t, std::shared_ptr<Search>> open;
};

SearchTable& Table() {
  static SearchTable* table = new SearchTable;  // used until exit
  return *table;
}

int64_t Ns(const struct timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string Translate(std::string_view pattern) {
  std::string out(pattern);
  for (size_t i = 0; i < out.size(); ++i) {
    char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '?')
      out[i] = kDosQm;
    else if (pattern[i] == '*' && next == '.')
      out[i] = kDosStar;
    else if (pattern[i] == '.' && (next == '?' || next == '*' || next == '\0'))
      out[i] = kDosDot;
  }
  return out;
}

// Dynamic programming over (pattern position, name position), so that no
// pattern takes more than |pattern| x |name| steps.
bool Match(std::string_view pat, std::string_view name, NameFoldFn fold) {
  const size_t m = pat.size(), n = name.size();
  size_t last_dot = name.rfind('.');
  // t[i][j]: pat[i..] matches name[j..].
  std::vector<std::vector<char>> t(m + 1, std::vector<char>(n + 1, 0));
  t[m][n] = 1;
  for (size_t i = m; i-- > 0;) {
    char p = pat[i];
    for (size_t j = n + 1; j-- > 0;) {
      bool at_end = j == n;
      bool r = false;
      switch (p) {
        case '*':
          r = t[i + 1][j] || (!at_end && t[i][j + 1]);
          break;
        case kDosStar:
          r = t[i + 1][j] ||
              (!at_end && (name[j] != '.' || (last_dot != std::string_view::npos && j < last_dot)) &&
               t[i][j + 1]);
          break;
        case kDosQm:
          if (!at_end && name[j] != '.') {
            r = t[i + 1][j + 1];
          } else {
            size_t k = i;
            while (k < m && pat[k] == kDosQm) ++k;
            r = t[k][j];
          }
          break;
        case kDosDot:
          r = at_end ? t[i + 1][j] : name[j] == '.' && t[i + 1][j + 1];
          break;
        default:
          r = !at_end && fold(static_cast<unsigned char>(name[j])) ==
                             fold(static_cast<unsigned char>(p)) &&
              t[i + 1][j + 1];
          break;
      }
      t[i][j] = r;
    }
  }
  return t[0][0];
}

// Whether the folder of a full Windows path is a drive or UNC root.
bool ParentIsRoot(std::string_view win_pattern) {
  std::string full;
  if (FullWinPath(win_pattern, &full)) return false;
  size_t last = full.rfind('\\');
  if (last == std::string::npos) return true;
  std::string_view parent(full.data(), last);
  if (parent.size() == 2 && parent[1] == ':') return true;
  if (parent.size() > 2 && parent[0] == '\\' && parent[1] == '\\') {
    size_t seps = std::count(parent.begin() + 2, parent.end(), '\\');
    return seps <= 1;
  }
  return false;
}

// Fills the entry for `name` in the search's folder; false when it does not
// exist any more, is a dangling link, or is left out by the mask.
bool Examine(const Search& s, const std::string& name, FindEntry* e) {
  struct stat st;
  std::string path;
  if (s.dir_fd < 0) path = s.dir == "/" ? "/" + name : s.dir + "/" + name;
  if ((s.dir_fd >= 0 ? fstatat(s.dir_fd, name.c_str(), &st, 0) : stat(path.c_str(), &st)) != 0) return false;
  uint32_t attr = AttributesOf(name, st.st_mode);
  if (attr & s.exclude) return false;
  e->name = name;
  e->attributes = attr;
  e->size = S_ISREG(st.st_mode) ? st.st_size : 0;
  e->write_ns = Ns(st.st_mtim);
  e->access_ns = Ns(st.st_atim);
  e->change_ns = Ns(st.st_ctim);
  e->dos_time = DosTimeFromUnix(st.st_mtim.tv_sec);
  e->device = st.st_dev;
  e->inode = st.st_ino;
  const int mode = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
  e->readable = (s.dir_fd >= 0 ? faccessat(s.dir_fd, name.c_str(), mode, 0) : access(path.c_str(), mode)) == 0;
  return true;
}

bool Step(Search& s, FindEntry* entry) {
  while (s.next < s.names.size()) {
    const std::string& name = s.names[s.next++];
    if (Examine(s, name, entry)) return true;
  }
  return false;
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  return Match(Translate(pattern), name, CurrentNameFold());
}

int FindFirst(std::string_view win_pattern, uint32_t attribute_mask, FindEntry* entry,
              int32_t* handle) {
  *handle = 0;
  auto s = std::make_shared<Search>();
  std::string name;
  if (int rc = ResolveParent(win_pattern, &s->dir, &name)) return rc;
  if (name.empty()) return kFsFileNotFound;
  s->dir_fd = open(s->dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  s->exclude = ~attribute_mask & (kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory);
  if (!HasWildcard(name)) {
    // One entry, found without regard to case as an open would find it.
    std::string native;
    if (ResolvePath(win_pattern, ResolveMode::kExisting, &native) != kFsOk)
      return kFsFileNotFound;
    size_t slash = native.rfind('/');
    s->names.push_back(slash == std::string::npos ? native : native.substr(slash + 1));
  } else {
    NameFoldFn fold = CurrentNameFold();
    std::string pat = Translate(name);
    DIR* d = opendir(s->dir.c_str());
    if (!d) return errno == EACCES ? kFsAccessDenied : kFsPathNotFound;
    std::vector<std::pair<std::string, std::string>> found;  // folded, name
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n.find('\\') != std::string::npos) continue;
      if (Match(pat, n, fold)) found.emplace_back(FoldName(n, fold), std::move(n));
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    if (!ParentIsRoot(win_pattern)) {
      for (const char* dots : {".", ".."})
        if (Match(pat, dots, fold)) s->names.push_back(dots);
    }
    for (auto& f : found) s->names.push_back(std::move(f.second));
  }
  if (!Step(*s, entry)) return kFsFileNotFound;
  SearchTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  do {
    t.last = t.last == INT32_MAX ? 1 : t.last + 1;
  } while (t.open.count(t.last));
  t.open[t.last] = std::move(s);
  *handle = t.last;
  return kFsOk;
}

int FindNext(int32_t handle, FindEntry* entry) {
  std::shared_ptr<Search> s;
  {
    SearchTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mu);
    auto it = t.open.find(handle);
    if (it == t.open.end()) return kFsInvalidHandle;
    s = it->second;
  }
  return Step(*s, entry) ? kFsOk : kFsNoMoreFiles;
}

int FindClose(int32_t handle) {
  if (handle == 0) return kFsOk;
  SearchTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mu);
  return t.open.erase(handle) ? kFsOk : kFsInvalidHandle;
}

}  // namespace kelm::plat
