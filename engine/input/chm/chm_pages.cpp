/*
 * Opens compiled-help files, lists their pages and copies single pages out with rewritten links.
 * OpenStorage locks the file against writing, reads the directory, has the helper process try
 * chmlib on the file and only then opens it with chmlib here. The resulting TChmStorage carries
 * the stream list, the file's time and a shared TChmFile that keeps the handle and lock alive.
 * Listing and size queries need only the stream list; Chm_Extract_Page alone reads through the
 * handle. The outcome of the last file's trial is kept in Memo, so repeated opens of an unchanged
 * file start no new helper for it.
 */
#include "engine/input/chm/chm_pages.h"

#include <chm_lib.h>

#include <algorithm>
#include <climits>
#include <set>

#include "engine/input/chm/chm_directory.h"
#include "engine/input/chm/chm_links.h"
#include "engine/input/chm/chm_stream_read.h"
#include "engine/input/chm/chm_trial.h"
#include "engine/core/instance_state.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"

namespace kelm {

// Ties chmlib's handle to the lock on its file. The destructor closes the handle before guard_ is
// destroyed, so the file stays write-protected until chmlib is done with it. Copying is forbidden
// because two owners would close the same handle twice.
class TChmFile {
 public:
  TChmFile(plat::File guard, chmFile* handle) : guard_(std::move(guard)), handle_(handle) {}
  ~TChmFile() { chm_close(handle_); }
  TChmFile(const TChmFile&) = delete;
  TChmFile& operator=(const TChmFile&) = delete;
  chmFile* handle() const { return handle_; }

 private:
  plat::File guard_;  // holds the deny-write share while chmlib reads
  chmFile* handle_;
};

namespace {

constexpr int kInvalidData = 13;
constexpr int kHelperStallMs = 30000;  // longest pause of chmlib's work in the helper
// Bounds the memory that a directory length from the file can claim: of a longer directory only
// the first 64 MiB are read.
constexpr uint64_t kDirectoryMax = 64 << 20;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// A stream of the walk: below the top, a file (not a folder), in no storage
// whose name begins with "#" or "$".
bool WalkedStream(std::string_view path) {
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return false;
  size_t start = 1;
  for (size_t slash = path.find('/', start); slash != std::string_view::npos; slash = path.find('/', start)) {
    // Only folder names are checked, as each round ends at a slash: "/$x/a.htm" is refused, "/#a"
    // passes, and an empty part as in "/a//b.htm" is refused too.
    if (slash == start || path[start] == '#' || path[start] == '$') return false;
    start = slash + 1;
  }
  return true;
}

bool IsHtmlName(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, so "docs.htm/readme" is no page.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot);
  return SameNoCase(ext, ".HTM") || SameNoCase(ext, ".HTML");
}

bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// Returns the first match, ignoring ASCII case, as a pointer into streams that lasts only as long
// as the vector is unchanged.
const TChmStream* FindStream(const std::vector<TChmStream>& streams, std::string_view inner) {
  for (const TChmStream& s : streams)
    if (SameNoCase(s.path, inner)) return &s;
  return nullptr;
}
const TChmStream* FindStream(const TChmStorage& top, std::string_view inner) {
  return FindStream(top.streams, inner);
}

// The walked streams, from the file's own directory.
bool ListStreams(plat::File& file, std::vector<TChmStream>* streams) {
  char header[kChmHeaderLength];
  size_t got = 0;
  uint64_t offset = 0, length = 0;
  int64_t size = 0;
  // A file shorter than the header gives a small got, which Chm_Directory_Place refuses. The
  // offset must lie inside the file, or the subtraction below would wrap.
  if (file.ReadAt(0, header, sizeof header, &got) != 0 ||
      !Chm_Directory_Place(std::string_view(header, got), &offset, &length) || file.Size(&size) != 0 ||
      offset >= static_cast<uint64_t>(size))
    return false;
  length = std::min({length, static_cast<uint64_t>(size) - offset, kDirectoryMax});
  std::string directory(static_cast<size_t>(length), '\0');
  if (file.ReadAt(static_cast<int64_t>(offset), directory.data(), directory.size(), &got) != 0)
    return false;
  // A short read keeps what arrived, so that zero bytes are not parsed as chunks.
  directory.resize(got);
  std::vector<TChmObject> objects;
  if (!Chm_List_Directory(directory, &objects)) return false;
  for (TChmObject& o : objects)
    if (WalkedStream(o.path)) streams->push_back({o.path.substr(1), o.length});
  return true;
}

// What the helper's trial found of the file last tried: one trial reads
// every page of a file, so that the pages are then read here without a
// process start each.
struct ChmTrialMemo {
  std::string native;
  plat::FileInfo file;
  // Whether the helper got through its setup; when false, no stream of the file is read here.
  bool setup_ok = false;
  std::vector<std::string> pages;  // tried, in the trial's item order
  // Indices into pages of those whose trial failed.
  std::set<uint64_t> bad;
  int trials = 0;                  // trials run by this instance
};
// Holds one file only, so switching between two files runs a trial at each switch.
ChmTrialMemo& Memo() { return State<ChmTrialMemo>(); }

// chmlib is an old C parser that a damaged file can crash or stall: what it
// is to do with a file (open and list it, and read the stream `inner` when
// one is named) is done first in a helper process. True when that went
// through.
bool TriedInHelper(std::string_view path, const std::string& native, const std::vector<TChmStream>& streams,
                   std::string_view inner) {
  ChmTrialMemo& m = Memo();
  plat::FileInfo info;
  const bool known = plat::GetFileInfo(path, &info) == 0;
  // The memo counts only for the same path with the file unchanged. When the file's details cannot
  // be had, nothing can be compared and the trial runs again.
  if (!known || m.native != native || !plat::SameFileUnchanged(m.file, info)) {
    // The file's open and all its pages, in one helper.
    std::vector<std::string> pages;
    for (const TChmStream& s : streams)
      if (IsHtmlName(s.path)) pages.push_back(s.path);
    std::vector<uint64_t> items(pages.size());
    // Item i stands for pages[i], which lets the lookup below test m.bad by index.
    for (size_t i = 0; i < items.size(); ++i) items[i] = i;
    const plat::mapi::TrialResult r = plat::mapi::TrialInHelper(Chm_Trial_Work(native, pages), items, kHelperStallMs);
    ++m.trials;
    m.native = native;
    m.file = known ? info : plat::FileInfo();
    m.setup_ok = r.setup_ok;
    m.pages = std::move(pages);
    m.bad = r.bad;
  }
  if (!m.setup_ok) return false;
  if (inner.empty()) return true;
  for (size_t i = 0; i < m.pages.size(); ++i)
    if (SameNoCase(m.pages[i], inner)) return m.bad.count(i) == 0;
  // A stream that is no page: tried on its own.
  const TChmStream* s = FindStream(streams, inner);
  // A name that is not listed has nothing to try; Chm_Extract_Page refuses it later, when it finds
  // no such stream.
  if (!s) return true;
  const plat::mapi::TrialResult r =
      plat::mapi::TrialInHelper(Chm_Trial_Work(native, {s->path}), std::vector<uint64_t>{0}, kHelperStallMs);
  // This result is not remembered, so each request for such a stream starts a helper again.
  ++m.trials;
  return r.setup_ok && r.bad.empty();
}

// Opens the file: the helper's trial first, then here.
int OpenStorage(std::string_view path, std::string_view inner, TChmStorage* top) {
  *top = TChmStorage();
  plat::File guard;
  plat::FileOptions o;
  o.access = plat::FileAccess::kRead;
  // Taken before the trial and held through chm_open, so the file that the helper tried is the one
  // opened here.
  o.share = plat::FileShare::kDenyWrite;
  if (const int io = guard.Open(path, o); io != 0) return io;
  uint32_t stamp = 0;
  guard.GetDosTime(&stamp);
  // Fetched while guard still owns the file, since guard is moved into TChmFile further down.
  const std::string native = guard.native_path();
  std::vector<TChmStream> streams;
  // The listing comes first because it supplies the page names for the trial.
  if (!ListStreams(guard, &streams) || !TriedInHelper(path, native, streams, inner)) return kInvalidData;
  chmFile* handle = chm_open(native.c_str());
  if (!handle) return kInvalidData;
  auto file = std::make_shared<TChmFile>(std::move(guard), handle);
  top->file = std::move(file);
  top->streams = std::move(streams);
  top->dos_time = stamp;
  return 0;
}

// Sizes above 2147483647 are reported as that number instead of turning negative.
int32_t Clamp32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

int Chm_Trials_Run() { return Memo().trials; }

bool Chm_Create_Storage(TChmComponent* component) {
  *component = TChmComponent();
  return true;
}

int Chm_Open_Storage(const TChmComponent&, std::string_view path, TChmStorage* top) {
  // With no inner path the file and its pages are tried, but a page that failed does not keep the
  // file from opening.
  return OpenStorage(path, {}, top);
}

// Appends names such as "x.chm (html/intro.htm)", which Chm_Split_Path takes apart again. Names
// too long for a ShortString or with control characters are left out. The count returned includes
// whatever pages held before.
int32_t Chm_List_Pages(std::string_view path, std::vector<ShortString>& pages, const TChmStorage& top) {
  for (const TChmStream& s : top.streams) {
    if (!IsHtmlName(s.path)) continue;
    const std::string name = std::string(path) + " (" + s.path + ")";
    if (name.size() <= ShortString::kMax && !HasControl(name)) pages.push_back(ShortString(name));
  }
  return static_cast<int32_t>(pages.size());
}

std::vector<std::string> Chm_List_Streams(const TChmStorage& top) {
  std::vector<std::string> paths;
  paths.reserve(top.streams.size());
  for (const TChmStream& s : top.streams) paths.push_back(s.path);
  return paths;
}

// In "x.chm (html/intro.htm)" the extension is found at 1 and the parenthesis at 6, so the inner
// path starts at 7 and has 22 - 6 - 2 = 14 characters. The outputs are written only on success.
bool Chm_Split_Path(std::string_view name, ShortString* chm_path, ShortString* inner_path) {
  if (name.empty() || name.back() != ')') return false;
  for (size_t at = 0; at + 4 <= name.size(); ++at) {
    if (!SameNoCase(name.substr(at, 4), ".CHM")) continue;
    size_t open = at + 4;
    if (open < name.size() && name[open] == ' ') ++open;
    // An extension not followed by a parenthesis may be part of a folder name, so the search goes
    // on.
    if (open >= name.size() || name[open] != '(') continue;
    // Refuses an empty inner path, as in "x.chm()".
    if (open == 0 || open + 2 >= name.size()) return false;
    *chm_path = ShortString(name.substr(0, at + 4));
    *inner_path = ShortString(name.substr(open + 1, name.size() - open - 2));
    return true;
  }
  return false;
}

bool Chm_Page_Time_And_Size(const TChmStorage& top, std::string_view inner_path, int32_t* time, int32_t* size) {
  const TChmStream* page = FindStream(top, inner_path);
  if (!page) return false;
  *time = static_cast<int32_t>(top.dos_time);
  *size = Clamp32(page->size);
  return true;
}

// Opens the file just for this lookup. The size comes from the directory, so the page itself is
// not read and a failed page trial does not matter.
bool Chm_Page_Time_And_Size(std::string_view name, int32_t* time, int32_t* size) {
  ShortString chm_path, inner;
  TChmStorage top;
  TChmComponent component;
  if (!Chm_Split_Path(name, &chm_path, &inner) || !Chm_Create_Storage(&component)) return false;
  if (Chm_Open_Storage(component, chm_path.view(), &top) != 0) return false;
  return Chm_Page_Time_And_Size(top, inner.view(), time, size);
}

bool Chm_Extract_Page(const ShortString& name, const ShortString& target) {
  ShortString chm_path, inner;
  TChmStorage top;
  if (!Chm_Split_Path(name.view(), &chm_path, &inner) || inner.empty()) return false;
  // Naming the page here makes its own trial count before chmlib reads it in this process.
  if (OpenStorage(chm_path.view(), inner.view(), &top) != 0) return false;
  const TChmStream* page = FindStream(top, inner.view());
  const std::vector<std::string> streams = Chm_List_Streams(top);
  // Checked before the target is opened, because kCreateAlways would replace an existing file even
  // for a page that does not exist.
  if (!page || streams.empty()) return false;

  plat::File out;
  plat::FileOptions o;
  o.access = plat::FileAccess::kWrite;
  o.share = plat::FileShare::kDenyWrite;
  o.create = plat::FileCreate::kCreateAlways;
  if (out.Open(target.view(), o) != 0) return false;
  TChmCopyState state;
  const auto write = [&](std::string_view text) {
    size_t done = 0;
    return out.Write(text.data(), text.size(), &done) == 0 && done == text.size();
  };
  uint64_t read = 0;
  bool wrote = Chm_Read_Stream(top.file->handle(), page->path, &read, [&](std::string_view piece) {
    // Sharing one state across the pieces lets a tag cut by a piece border still be rewritten
    // whole.
    return write(Chm_Copy_Page_Bytes(piece, state, false, streams, chm_path.view()));
  });
  // The empty last piece writes out a tag that the page left open.
  wrote = wrote && write(Chm_Copy_Page_Bytes({}, state, true, streams, chm_path.view()));
  // Set after the last write, which would otherwise change the time again.
  if (wrote && top.dos_time != 0) out.SetDosTime(top.dos_time);
  // Close comes first so that it runs even after a failed write, and its own failure counts. A
  // page of no bytes is reported as a failure.
  return out.Close() == 0 && wrote && read > 0;
}

}  // namespace kelm
