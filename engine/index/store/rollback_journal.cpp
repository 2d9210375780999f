// The rollback journal: saving original pages before their first overwrite,
// holding saved pages until the journal is synced, committing, and rolling
// back at the end of a failed run or at the next open.
#include "engine/index/store/rollback_journal.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/held_units.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/index_file_journal.h"
#include "engine/index/store/index_header.h"
#include "platform/byte_order.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"

namespace kelm {

namespace {

constexpr char kLetters[3] = {'A', 'B', 'C'};


// One index file of the journal.
struct Side {
  IndexFile* file = nullptr;  // the writable open, while attached
  int64_t original = -1;      // size at the start of the run; -1 absent
  std::vector<bool> saved;    // units whose originals are journaled or held
  int64_t cut_to = 0;         // the shortest the run cut it to (from the original)
  HeldUnits held;
  HeldUnits flying;           // the units a sync ahead writes out (read-only meanwhile)
};

struct Journal {
  std::string win_path;  // "<folder>KELM.JNL"
  std::string native_path;
  std::string native_stem;  // "<native folder>/KELM"
  std::string win_stem;
  plat::File file;
  JnlKind kind = JnlKind::kRollback;
  int depth = 0;
  bool failed = false;
  bool abandoned = false;
  bool aside = false;  // the original files are kept whole under their aside names
  int64_t end = kJnlHeaderSize;
  Side sides[3];
  // A sync ahead: the journal records of the flying units and then the units
  // themselves go out on a thread of their own while the run goes on. Its
  // result is kept: once one failed, every later sync fails.
  std::thread flight;
  int flight_rc = plat::kFsOk;
  std::atomic<int64_t> syncs{0};  // for tests
};

struct JournalState {
  Journal* journal = nullptr;  // owned from Jnl_Begin to the outermost Jnl_End
};

Journal*& Current() { return State<JournalState>().journal; }

bool JournalPaths(std::string_view base, std::string& win, std::string& native) {
  win = std::string(base) + kJournalExtension;
  return plat::ResolvePath(win, plat::ResolveMode::kCreate, &native) == plat::kFsOk;
}

// Where the journal `win` lies now; false when there is none.
bool FindJournal(const std::string& win, std::string* resolved) {
  bool exists = false;
  return plat::ResolvePath(win, plat::ResolveMode::kExisting, resolved, &exists) == plat::kFsOk && exists;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

Side* SideOf(Journal* j, const IndexFile* f) {
  if (!j || !f) return nullptr;
  for (Side& s : j->sides)
    if (s.file == f) return &s;
  return nullptr;
}

// The name index file `letter` is kept under while a rebuild runs.
std::string AsidePath(const std::string& win_stem, char letter) {
  return win_stem + kJnlAsideStem + ".IX" + letter;
}

int UnitLength(const Side& s, int64_t unit) {
  return static_cast<int>(std::min<int64_t>(kJnlSaveUnit, s.original - unit * kJnlSaveUnit));
}

// Appends records to the journal and syncs it.
int AppendRecords(Journal* j, const uint8_t* records, size_t size) {
  if (size == 0) return plat::kFsOk;
  size_t done = 0;
  int rc = j->file.WriteAt(j->end, records, size, &done);
  if (rc == plat::kFsOk && done != size) rc = plat::kFsDiskFull;
  if (rc == plat::kFsOk) rc = j->file.Flush();
  if (rc == plat::kFsOk) j->end += static_cast<int64_t>(size);
  j->syncs.fetch_add(1, std::memory_order_relaxed);
  return rc;
}
int AppendRecords(Journal* j, const std::vector<uint8_t>& records) {
  return AppendRecords(j, records.data(), records.size());
}

// The head of the record of data[0..n) at pos of file `letter`.
void PutHead(uint8_t* head, char letter, int64_t pos, const uint8_t* data, size_t n) {
  head[kJnlRecLetter] = static_cast<uint8_t>(letter);
  StoreLe64(head + kJnlRecPosition, pos);
  StoreLe32(head + kJnlRecLength, static_cast<int64_t>(n));
  StoreLe32(head + kJnlRecChecksum, Jnl_Checksum(data, n, Jnl_Checksum(head, kJnlRecChecksum)));
}

void AddRecord(std::vector<uint8_t>& out, char letter, int64_t pos, const uint8_t* data, size_t n) {
  uint8_t head[kJnlRecordHead];
  PutHead(head, letter, pos, data, n);
  out.insert(out.end(), head, head + sizeof head);
  out.insert(out.end(), data, data + n);
}

// Journals the originals of the units of `unit`'s window that are not saved
// yet, as the file has them (nothing overwrote them in this run), and syncs
// the journal once for them all. A shared index writes at once, so without
// this every unit an update touches would cost a sync of its own: an update
// of a few dozen messages waited on the disk some 300,000 times.
int SaveWindow(Journal* j, Side& s, int64_t unit) {
  const int64_t units = static_cast<int64_t>(s.saved.size());
  const int64_t from = unit / kJnlSharedWindowUnits * kJnlSharedWindowUnits;
  const int64_t to = std::min(units, from + kJnlSharedWindowUnits);
  int64_t first = -1, last = -1;
  for (int64_t u = from; u < to; ++u)
    if (!s.saved[static_cast<size_t>(u)]) {
      if (first < 0) first = u;
      last = u;
    }
  const int64_t start = first * kJnlSaveUnit;
  std::vector<uint8_t> bytes(static_cast<size_t>(last * kJnlSaveUnit + UnitLength(s, last) - start));
  // Units past a cut were saved by the cut, so the span lies inside the file.
  if (const int rc = s.file->RawReadAt(start, bytes.data(), bytes.size())) return rc;
  std::vector<uint8_t> records;
  records.reserve(bytes.size() + bytes.size() / kJnlMaxRecordData * kJnlRecordHead + 2 * kJnlRecordHead);
  const char letter = kLetters[&s - j->sides];
  for (int64_t u = first; u <= last;) {
    if (s.saved[static_cast<size_t>(u)]) {
      ++u;
      continue;
    }
    const int64_t run = u;
    size_t n = 0;
    for (; u <= last && !s.saved[static_cast<size_t>(u)] && n + kJnlSaveUnit <= kJnlMaxRecordData; ++u) {
      s.saved[static_cast<size_t>(u)] = true;
      n += static_cast<size_t>(UnitLength(s, u));
    }
    AddRecord(records, letter, run * kJnlSaveUnit, bytes.data() + (run - first) * kJnlSaveUnit, n);
  }
  return AppendRecords(j, records);
}

// Saves unit `unit` of side s before its first overwrite (`original`: its
// bytes as the file has them; `current`: the bytes it is held with): held
// until the next sync (*slot its slot), or (a shared index) journaled with
// its window, read from the file, and synced now (the bytes given are not
// read there).
int SaveUnit(Journal* j, Side& s, int64_t unit, const uint8_t* original, const uint8_t* current, int32_t* slot) {
  if (Blk_Is_Shared()) return SaveWindow(j, s, unit);
  s.saved[static_cast<size_t>(unit)] = true;
  *slot = s.held.Add(unit, current, original, UnitLength(s, unit));
  return plat::kFsOk;
}

// Runs of held units that follow each other in the file (`order`: their
// slots in file order): `visit(first, last)` with indexes into order, none
// longer than max_bytes; `take(slot)` says which units count.
template <class Take, class Visit>
void ForEachRun(const HeldUnits& held, const std::vector<int32_t>& order, int64_t max_bytes, Take&& take,
                Visit&& visit) {
  size_t i = 0;
  while (i < order.size()) {
    if (!take(order[i])) {
      ++i;
      continue;
    }
    const size_t first = i;
    int64_t bytes = held.Length(order[i]);
    for (++i; i < order.size() && take(order[i]) && held.Unit(order[i]) == held.Unit(order[i - 1]) + 1 &&
              held.Length(order[i - 1]) == kJnlSaveUnit && bytes + held.Length(order[i]) <= max_bytes;
         ++i)
      bytes += held.Length(order[i]);
    visit(first, i - 1);
  }
}

// Copies the bytes (original or current) of the units order[first..last] to
// out, one after another; returns their count.
size_t JoinRun(const HeldUnits& held, const std::vector<int32_t>& order, size_t first, size_t last, bool original,
               uint8_t* out) {
  size_t n = 0;
  for (size_t i = first; i <= last; ++i) {
    const auto len = static_cast<size_t>(held.Length(order[i]));
    std::memcpy(out + n, original ? held.Original(order[i]) : held.Current(order[i]), len);
    n += len;
  }
  return n;
}

// Opens an index file of the journal for the rollback.
int OpenIndexFile(const std::string& native, plat::File& f) {
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.share = plat::FileShare::kDenyWrite;
  return f.OpenNative(native, o);
}

bool ReadAll(plat::File& f, int64_t pos, uint8_t* buf, size_t n) {
  size_t done = 0;
  return f.ReadAt(pos, buf, n, &done) == plat::kFsOk && done == n;
}

// Where the journal's first record set the index files aside, renames each
// one still aside back over what the run made in its place (one not renamed
// yet is the original where it stands) and steps pos past the record. False
// after reporting.
bool PutBackAside(plat::File& jf, int64_t jsize, const std::string& win_stem, int64_t& pos) {
  uint8_t rec[kJnlRecordHead];
  uint8_t letters[3];
  if (pos + kJnlRecordHead > jsize || !ReadAll(jf, pos, rec, sizeof rec) || rec[kJnlRecLetter] != kJnlAsideLetter) return true;
  const uint32_t n = LoadLe32(rec + kJnlRecLength);
  // Cut short or torn: it was not synced, so nothing was renamed.
  if (n < 1 || n > sizeof letters || pos + kJnlRecordHead + n > jsize ||
      !ReadAll(jf, pos + kJnlRecordHead, letters, n) || LoadLe32(rec + kJnlRecChecksum) != Jnl_Checksum(letters, n, Jnl_Checksum(rec, kJnlRecChecksum)))
    return true;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string aside = AsidePath(win_stem, static_cast<char>(letters[i]));
    if (!plat::FileExists(aside)) continue;
    const int rc = plat::RenameFile(aside, win_stem + ".IX" + static_cast<char>(letters[i]), true);
    if (rc != plat::kFsOk) {
      Err_Report(Blk_Io_Error_Code('W'), "rollback of " + aside + " Rc=" + std::to_string(rc));
      return false;
    }
    Idx_Test_Count_Write();
  }
  pos += kJnlRecordHead + n;
  return true;
}

// Undoes the run recorded in journal file jf. The caller holds jf; the index
// files are closed in this instance. False after reporting.
bool RollBack(plat::File& jf, const std::string& native_stem, const std::string& win_stem) {
  uint8_t head[kJnlHeaderSize];
  int64_t jsize = 0;
  jf.Size(&jsize);
  // A header cut short or torn: the run wrote nothing before it was synced.
  if (jsize < kJnlHeaderSize || !ReadAll(jf, 0, head, sizeof head) || std::memcmp(head, kJnlMagic, 8) != 0 ||
      LoadLe32(head + kJnlOffChecksum) != Jnl_Checksum(head, kJnlOffChecksum))
    return true;
  const auto kind = static_cast<JnlKind>(LoadLe32(head + kJnlOffKind));
  const std::string paths[3] = {native_stem + ".IXA", native_stem + ".IXB", native_stem + ".IXC"};
  auto failed = [&](int rc, const std::string& what) {
    Err_Report(Blk_Io_Error_Code('W'), "rollback of " + what + " Rc=" + std::to_string(rc));
    return false;
  };

  if (kind == JnlKind::kCreation) {
    // The new index is marked unfinished; one that has no header yet goes.
    int64_t sizes[2] = {0, 0};
    plat::File ixb;
    for (int i = 0; i < 2; ++i) {
      plat::File f;
      if (OpenIndexFile(paths[i], f) == plat::kFsOk) f.Size(&sizes[i]);
    }
    if (sizes[0] >= TBlockAddress::kSize && sizes[1] >= kIndexHeaderSlot && OpenIndexFile(paths[1], ixb) == 0) {
      size_t done = 0;
      const uint8_t mark = kUpdatingCreation;
      int rc = ixb.WriteAt(TIndexHeader::kUpdating, &mark, 1, &done);
      if (rc == plat::kFsOk) rc = ixb.Flush();
      if (rc != plat::kFsOk) return failed(rc, paths[1]);
      return true;
    }
    for (char letter : kLetters) plat::DeleteFile(win_stem + ".IX" + letter);
    return true;
  }

  int64_t pos = kJnlHeaderSize;
  if (!PutBackAside(jf, jsize, win_stem, pos)) return false;
  plat::File files[3];
  for (int i = 0; i < 3; ++i) {
    const int rc = OpenIndexFile(paths[i], files[i]);
    if (rc == plat::kFsSharingViolation) {
      Err_Report(kErrIndexUpdating, paths[i]);
      return false;
    }
  }
  std::vector<uint8_t> data;
  uint8_t rec[kJnlRecordHead];
  while (pos + kJnlRecordHead <= jsize && ReadAll(jf, pos, rec, sizeof rec)) {
    const char letter = static_cast<char>(rec[kJnlRecLetter]);
    const int64_t at = LoadLeI64(rec + kJnlRecPosition);
    const uint32_t n = LoadLe32(rec + kJnlRecLength);
    const int i = letter == 'A' ? 0 : letter == 'B' ? 1 : letter == 'C' ? 2 : -1;
    if (i < 0 || at < 0 || n < 1 || n > kJnlMaxRecordData || pos + kJnlRecordHead + n > jsize) break;
    data.resize(n);
    if (!ReadAll(jf, pos + kJnlRecordHead, data.data(), n)) break;
    if (LoadLe32(rec + kJnlRecChecksum) != Jnl_Checksum(data.data(), n, Jnl_Checksum(rec, kJnlRecChecksum))) break;
    if (!files[i].is_open()) return failed(plat::kFsFileNotFound, paths[i]);
    size_t done = 0;
    const int rc = files[i].WriteAt(at, data.data(), n, &done);
    if (rc != plat::kFsOk || done != n) return failed(rc, paths[i]);
    Idx_Test_Count_Write();
    pos += kJnlRecordHead + n;
  }
  for (int i = 0; i < 3; ++i) {
    if (!files[i].is_open()) continue;
    const int64_t original = LoadLeI64(head + kJnlOffSizes + 8 * i);
    int64_t size = 0;
    int rc = files[i].Size(&size);
    if (rc == plat::kFsOk && original >= 0 && size > original) rc = files[i].Truncate(original);
    Idx_Test_Count_Write();
    if (rc == plat::kFsOk) rc = files[i].Flush();
    if (rc != plat::kFsOk) return failed(rc, paths[i]);
  }
  return true;
}

// Empties and removes a finished or undone journal (jf is closed here).
void Remove(plat::File& jf, const std::string& win_path) {
  jf.Truncate(0);
  jf.Close();
  plat::DeleteFile(win_path);
}

// Waits for the sync ahead; its result (kept). The flying units are let go
// once they are out (after a failure they still serve reads).
int AwaitFlight(Journal* j) {
  if (j->flight.joinable()) {
    j->flight.join();
    if (j->flight_rc == plat::kFsOk)
      for (Side& s : j->sides) s.flying.Clear();
  }
  return j->flight_rc;
}

int SyncAhead(Journal* j);

// The units held for the next sync, every side's.
size_t HeldCount(const Journal* j) {
  size_t n = 0;
  for (const Side& s : j->sides) n += s.held.size();
  return n;
}

// KELM_TEST_HELD_UNITS=n sends a sync ahead every n units (the crash tests).
int& HeldLimitForTest() {
  static int units = [] {
    const char* v = std::getenv("KELM_TEST_HELD_UNITS");
    return v ? std::atoi(v) : 0;
  }();
  return units;
}
size_t HeldLimit() {
  return static_cast<size_t>(HeldLimitForTest() > 0 ? HeldLimitForTest() : kJnlMaxPendingUnits);
}

void FreeJournal() {
  if (Current()) AwaitFlight(Current());
  delete Current();
  Current() = nullptr;
}

}  // namespace

bool Jnl_Active() { return Current() != nullptr; }

bool Jnl_Begin(std::string_view base, JnlKind kind) {
  std::string win, native;
  if (!JournalPaths(base, win, native)) {
    Err_Report(kErrCannotOpen, win);
    return false;
  }
  if (Journal* j = Current()) {
    if (j->abandoned) {
      Err_Report(kErrIndexUpdating, win);
      return false;
    }
    if (j->native_path != native) {
      Err_Report(kErrFailure, "Another index is being updated by this instance");
      return false;
    }
    ++j->depth;
    return true;
  }
  for (int attempt = 0;; ++attempt) {
    auto j = std::make_unique<Journal>();
    j->win_path = win;
    j->native_path = native;
    j->win_stem = std::string(base);
    j->native_stem = native.substr(0, native.size() - std::strlen(kJournalExtension));
    j->kind = kind;
    j->depth = 1;
    plat::FileOptions o;
    o.access = plat::FileAccess::kReadWrite;
    o.share = plat::FileShare::kDenyWrite;
    o.create = plat::FileCreate::kCreateNew;
    o.mode = 0600;
    int rc = j->file.OpenNative(native, o);
    if (rc == plat::kFsFileExists && attempt == 0) {
      // A journal left by a run that died: undo it first.
      if (Jnl_Recover(base) == JnlFound::kRolledBack && !Err_Flag()) continue;
      if (!Err_Flag()) Err_Report(kErrIndexUpdating, {});
      return false;
    }
    if (rc != plat::kFsOk) {
      Err_Report(rc == plat::kFsFileExists ? kErrIndexUpdating : Blk_Io_Error_Code('I'), win);
      return false;
    }
    uint8_t head[kJnlHeaderSize] = {};
    std::memcpy(head, kJnlMagic, sizeof kJnlMagic);
    StoreLe32(head + kJnlOffKind, static_cast<int64_t>(kind));
    for (int i = 0; i < 3; ++i) {
      plat::FileInfo info;
      const bool present = plat::GetFileInfo(std::string(base) + ".IX" + kLetters[i], &info) == plat::kFsOk;
      Side& s = j->sides[i];
      s.original = present && kind == JnlKind::kRollback ? info.size : -1;
      s.cut_to = s.original;
      if (s.original > 0) s.saved.assign(static_cast<size_t>((s.original + kJnlSaveUnit - 1) / kJnlSaveUnit), false);
      StoreLe64(head + kJnlOffSizes + 8 * i, s.original);
    }
    StoreLe32(head + kJnlOffChecksum, Jnl_Checksum(head, kJnlOffChecksum));
    size_t done = 0;
    rc = j->file.WriteAt(0, head, sizeof head, &done);
    if (rc == plat::kFsOk && done != sizeof head) rc = plat::kFsDiskFull;
    if (rc == plat::kFsOk) rc = j->file.Flush();
    if (rc != plat::kFsOk) {
      Remove(j->file, win);
      Err_Report(Blk_Io_Error_Code('W'), win);
      return false;
    }
    // Files a committed rebuild kept aside and a kill left there.
    for (char letter : kLetters) plat::DeleteFile(AsidePath(j->win_stem, letter));
    Current() = j.release();
    return true;
  }
}

bool Jnl_Set_Aside() {
  Journal* j = Current();
  if (!j || j->abandoned || j->kind != JnlKind::kRollback || Blk_Is_Shared() || j->end != kJnlHeaderSize) return false;
  if (AwaitFlight(j) != plat::kFsOk || HeldCount(j) > 0) return false;
  for (const Side& s : j->sides)
    if (s.file || s.original < 0) return false;
  uint8_t record[kJnlRecordHead + sizeof kLetters];
  std::memcpy(record + kJnlRecordHead, kLetters, sizeof kLetters);
  PutHead(record, kJnlAsideLetter, 0, record + kJnlRecordHead, sizeof kLetters);
  if (AppendRecords(j, record, sizeof record) != plat::kFsOk) {
    j->file.Truncate(kJnlHeaderSize);
    return false;
  }
  int moved = 0;
  for (; moved < 3; ++moved) {
    const std::string path = j->win_stem + ".IX" + kLetters[moved];
    if (plat::RenameFile(path, AsidePath(j->win_stem, kLetters[moved]), true) != plat::kFsOk) break;
    Idx_Test_Count_Write();
  }
  if (moved < 3) {
    // A file in use (a reader's open): put back what moved, and the caller
    // journals the cut instead.
    while (moved > 0) {
      --moved;
      const std::string path = j->win_stem + ".IX" + kLetters[moved];
      if (const int rc = plat::RenameFile(AsidePath(j->win_stem, kLetters[moved]), path, true)) {
        Err_Report(Blk_Io_Error_Code('W'), path + " Rc=" + std::to_string(rc));
        return false;
      }
    }
    j->end = kJnlHeaderSize;
    if (j->file.Truncate(kJnlHeaderSize) != plat::kFsOk || j->file.Flush() != plat::kFsOk) {
      Err_Report(Blk_Io_Error_Code('W'), j->win_path);
      j->failed = true;
    }
    return false;
  }
  // The new files are the run's own from their first byte.
  for (Side& s : j->sides) {
    s.original = -1;
    s.cut_to = 0;
    s.saved.clear();
  }
  j->aside = true;
  return true;
}

void Jnl_Abandon() {
  if (Journal* j = Current()) {
    AwaitFlight(j);
    j->abandoned = true;
    j->failed = true;
  }
}

void Jnl_End(bool commit) {
  Journal* j = Current();
  if (!j) return;
  if (!commit) j->failed = true;
  if (--j->depth > 0) return;
  AwaitFlight(j);
  bool attached = false;
  for (const Side& s : j->sides) attached = attached || s.file != nullptr;
  if (!j->failed && !j->abandoned) {
    // Everything written is on disk before the journal goes.
    int rc = Jnl_Sync();
    for (Side& s : j->sides)
      if (s.file && rc == plat::kFsOk) rc = s.file->RawFlush();
    if (rc == plat::kFsOk) {
      for (Side& s : j->sides)
        if (s.file) s.file = nullptr;  // later writes need no journal
      Remove(j->file, j->win_path);
      if (j->aside)
        for (char letter : kLetters) plat::DeleteFile(AsidePath(j->win_stem, letter));
      FreeJournal();
      return;
    }
    Err_Report(Blk_Io_Error_Code('F'), j->win_path);
    j->failed = true;
  }
  if (attached || j->abandoned) {
    // Files of this instance are still open (an error on the way out): the
    // next open rolls the journal back.
    j->abandoned = true;
    j->file.Close();
    if (!attached) FreeJournal();
    return;
  }
  const bool ok = RollBack(j->file, j->native_stem, j->win_stem);
  if (ok) Remove(j->file, j->win_path);
  else j->file.Close();
  FreeJournal();
}

JnlScope::~JnlScope() {
  if (begun_) Jnl_End(commit_ && !Err_Flag());
}

JnlFound Jnl_Recover(std::string_view base) {
  std::string win, native;
  if (!JournalPaths(base, win, native)) return JnlFound::kNone;
  if (Journal* j = Current()) {
    if (j->native_path == native) return j->abandoned ? JnlFound::kLive : JnlFound::kOwn;
  }
  std::string resolved;
  if (!FindJournal(win, &resolved)) return JnlFound::kNone;
  if (plat::FileInUse(resolved)) return JnlFound::kLive;
  plat::File jf;
  plat::FileOptions o;
  o.access = plat::FileAccess::kReadWrite;
  o.share = plat::FileShare::kDenyAll;
  const int rc = jf.OpenNative(resolved, o);
  if (rc == plat::kFsSharingViolation) return JnlFound::kLive;
  if (rc == plat::kFsFileNotFound) return JnlFound::kNone;
  if (rc != plat::kFsOk) {
    Err_Report(kErrCannotOpen, win);
    return JnlFound::kLive;
  }
  const std::string stem = resolved.substr(0, resolved.size() - std::strlen(kJournalExtension));
  if (!RollBack(jf, stem, std::string(base))) return JnlFound::kLive;
  Remove(jf, win);
  // The run died: the work files it left beside the index (its scan queue and
  // concording runs) are no one's now.
  for (const char* ext : {".$$$", ".$1$", ".$2$", ".$3$"}) plat::DeleteFile(std::string(base) + ext);
  return JnlFound::kRolledBack;
}

bool Jnl_Update_Running(std::string_view base) {
  std::string win, native;
  if (!JournalPaths(base, win, native)) return false;
  if (const Journal* j = Current(); j && j->native_path == native) return false;
  std::string resolved;
  return FindJournal(win, &resolved) && plat::FileInUse(resolved);
}

bool Jnl_Creation_Running(std::string_view base) {
  if (!Jnl_Update_Running(base)) return false;
  std::string resolved;
  if (!FindJournal(std::string(base) + kJournalExtension, &resolved)) return false;
  plat::File jf;
  plat::FileOptions o;
  o.unseen = true;
  uint8_t head[kJnlHeaderSize];
  // A header not written yet is a run that has not begun to write: as a creation
  // it has nothing to show either way, so only a whole header counts.
  return jf.OpenNative(resolved, o) == plat::kFsOk && ReadAll(jf, 0, head, sizeof head) &&
         std::memcmp(head, kJnlMagic, 8) == 0 && LoadLe32(head + kJnlOffChecksum) == Jnl_Checksum(head, kJnlOffChecksum) &&
         static_cast<JnlKind>(LoadLe32(head + kJnlOffKind)) == JnlKind::kCreation;
}

// ---- The index files' side ----

bool Jnl_Attach(IndexFile* file, const std::string& native_path) {
  Journal* j = Current();
  if (!j) return false;
  const std::string stem = Upper(j->native_stem);
  const std::string path = Upper(native_path);
  for (int i = 0; i < 3; ++i) {
    if (path != stem + ".IX" + kLetters[i]) continue;
    Side& s = j->sides[i];
    if (s.file) return false;  // a second writable open of one file: not journaled twice
    s.file = file;
    return true;
  }
  return false;
}

void Jnl_Detach(IndexFile* file) {
  Journal* j = Current();
  if (Side* s = SideOf(j, file)) {
    AwaitFlight(j);  // it writes through the open
    s->file = nullptr;
    // The last file of an abandoned journal is closed: its rollback waits for
    // the next open.
    if (j->abandoned && j->depth <= 0) {
      bool attached = false;
      for (const Side& x : j->sides) attached = attached || x.file != nullptr;
      if (!attached) FreeJournal();
    }
  }
}

int Jnl_Write(IndexFile* file, int64_t pos, const void* buf, size_t count) {
  Journal* j = Current();
  Side* s = SideOf(j, file);
  if (!s) return file->RawWriteAt(pos, buf, count);
  if (j->abandoned) return plat::kFsAccessDenied;
  if (j->kind == JnlKind::kCreation || s->original <= 0 || pos >= s->original)
    return file->RawWriteAt(pos, buf, count);
  const auto* p = static_cast<const uint8_t*>(buf);
  const bool shared = Blk_Is_Shared();
  // A unit the run cut from the file is written straight: the file no
  // longer holds all of its bytes.
  const auto again = [&](int64_t unit) {
    return !shared && unit * kJnlSaveUnit + UnitLength(*s, unit) <= s->cut_to;
  };
  // The units of the write go a stretch at a time: the file's bytes under
  // those that must be saved or held again are read in one transfer.
  constexpr int kStretch = 64;
  int32_t slots[kStretch], flying[kStretch];
  uint8_t now[kStretch * kJnlSaveUnit];
  int64_t at = pos;
  size_t left = count;
  while (left > 0 && at < s->original) {
    const int64_t first = at / kJnlSaveUnit;
    const int64_t end = std::min<int64_t>(at + static_cast<int64_t>(left), s->original);
    const int64_t last = std::min<int64_t>(first + kStretch, (end - 1) / kJnlSaveUnit + 1) - 1;
    // Whether the write covers the unit whole (its bytes in the file matter
    // only as its original).
    const auto whole = [&, from = at, to = at + static_cast<int64_t>(left)](int64_t unit) {
      return unit * kJnlSaveUnit >= from && unit * kJnlSaveUnit + UnitLength(*s, unit) <= to;
    };
    int64_t read_first = -1, read_last = -1;
    for (int64_t unit = first; unit <= last; ++unit) {
      const int32_t held = slots[unit - first] = s->held.Find(unit);
      flying[unit - first] = held < 0 ? s->flying.Find(unit) : -1;
      // A shared index's unsaved unit is read with its window (SaveWindow).
      if (held >= 0 || shared ||
          (s->saved[static_cast<size_t>(unit)] && (!again(unit) || flying[unit - first] >= 0 || whole(unit))))
        continue;
      if (read_first < 0) read_first = unit;
      read_last = unit;
    }
    if (read_first >= 0) {
      const int64_t from = read_first * kJnlSaveUnit;
      const int64_t to = read_last * kJnlSaveUnit + UnitLength(*s, read_last);
      if (const int rc = s->file->RawReadAt(from, now + (read_first - first) * kJnlSaveUnit,
                                            static_cast<size_t>(to - from)))
        return rc;
    }
    for (int64_t unit = first; unit <= last; ++unit) {
      const int64_t unit_start = unit * kJnlSaveUnit;
      const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(left),
                                                             unit_start + UnitLength(*s, unit) - at));
      int32_t held = slots[unit - first];
      bool filled = false;  // held with the write's bytes already
      if (held < 0) {
        // A unit the write covers whole is held with its new bytes at once.
        const bool all = whole(unit);
        const uint8_t* bytes = now + (unit - first) * kJnlSaveUnit;
        if (!s->saved[static_cast<size_t>(unit)]) {
          if (const int rc = SaveUnit(j, *s, unit, bytes, all ? p : bytes, &held)) return rc;
        } else if (again(unit)) {
          // Saved before the last sync and written again: held with its bytes
          // as the file has them now, or will have them once a flight is out.
          const int32_t out = flying[unit - first];
          held = s->held.Add(unit, all ? p : out >= 0 ? s->flying.Current(out) : bytes, nullptr,
                             UnitLength(*s, unit));
        }
        filled = all && held >= 0;
      }
      if (held >= 0) {
        if (!filled) std::memcpy(s->held.Current(held) + (at - unit_start), p, n);
      } else if (const int rc = file->RawWriteAt(at, p, n)) {
        return rc;
      }
      at += static_cast<int64_t>(n);
      p += n;
      left -= n;
    }
  }
  if (left > 0)
    if (const int rc = file->RawWriteAt(at, p, left)) return rc;
  return HeldCount(j) >= HeldLimit() ? SyncAhead(j) : plat::kFsOk;
}

void Jnl_Set_Held_Limit_For_Test(int units) { HeldLimitForTest() = units; }
int64_t Jnl_Syncs_For_Test() { return Current() ? Current()->syncs.load() : 0; }

void Jnl_Overlay(const IndexFile* file, int64_t pos, void* buf, size_t count) {
  Journal* j = Current();
  Side* s = SideOf(j, file);
  if (!s || count == 0) return;
  const int64_t end = std::min<int64_t>(pos + static_cast<int64_t>(count), s->original);
  if (end <= pos) return;
  const int64_t first = pos / kJnlSaveUnit, last = (end - 1) / kJnlSaveUnit;
  // The units in flight may not be in the file yet; the held ones are newer.
  for (const HeldUnits* units : {&s->flying, &s->held}) {
    if (units->empty() || !units->Any(first, last)) continue;
    for (int64_t unit = first; unit <= last; ++unit) {
      const int32_t slot = units->Find(unit);
      if (slot < 0) continue;
      const int64_t unit_start = unit * kJnlSaveUnit;
      const int64_t from = std::max(pos, unit_start);
      const int64_t to = std::min<int64_t>(end, unit_start + units->Length(slot));
      if (from < to)
        std::memcpy(static_cast<uint8_t*>(buf) + (from - pos), units->Current(slot) + (from - unit_start),
                    static_cast<size_t>(to - from));
    }
  }
}

namespace {

// Writes out the units of `batch` (held or flying) of every side: the
// originals not yet journaled go first, adjacent units in one record; once
// the journal is synced the units are written in file order, adjacent ones in
// one transfer. Touches nothing but the batch (read only), the journal file
// and the index files' transfers: a sync ahead runs it on its own thread.
int WriteOut(Journal* j, HeldUnits Side::*batch) {
  std::vector<int32_t> order[3];
  size_t bound = 0;  // the records take at most a head and a unit per unit
  for (int i = 0; i < 3; ++i) {
    order[i] = (j->sides[i].*batch).In_Order();
    bound += order[i].size() * (kJnlRecordHead + kJnlSaveUnit);
  }
  std::unique_ptr<uint8_t[]> records(new uint8_t[bound]);
  size_t used = 0;
  for (int i = 0; i < 3; ++i) {
    const HeldUnits& held = j->sides[i].*batch;
    ForEachRun(
        held, order[i], kJnlMaxRecordData, [&](int32_t slot) { return held.Has_Original(slot); },
        [&](size_t first, size_t last) {
          uint8_t* head = records.get() + used;
          uint8_t* data = head + kJnlRecordHead;
          const size_t n = JoinRun(held, order[i], first, last, true, data);
          PutHead(head, kLetters[i], held.Unit(order[i][first]) * kJnlSaveUnit, data, n);
          used += kJnlRecordHead + n;
        });
  }
  if (const int rc = AppendRecords(j, records.get(), used)) return rc;
  records.reset();
  int first_rc = plat::kFsOk;
  constexpr int64_t kWriteRun = 256 * 1024;
  std::unique_ptr<uint8_t[]> run(new uint8_t[kWriteRun]);
  for (int i = 0; i < 3; ++i) {
    const Side& s = j->sides[i];
    const HeldUnits& units = s.*batch;
    ForEachRun(
        units, order[i], kWriteRun, [](int32_t) { return true; },
        [&](size_t first, size_t last) {
          // Units held one after another (a unit alone, the units of a
          // block written whole) go from their slots.
          const int32_t slot = order[i][first];
          const uint8_t* bytes = units.Current(slot);
          size_t n = 0;
          bool in_slots = true;
          for (size_t k = first; k <= last; ++k) {
            in_slots = in_slots && order[i][k] == slot + static_cast<int32_t>(k - first);
            n += static_cast<size_t>(units.Length(order[i][k]));
          }
          if (!in_slots) {
            JoinRun(units, order[i], first, last, false, run.get());
            bytes = run.get();
          }
          const int rc = s.file ? s.file->RawWriteInside(units.Unit(slot) * kJnlSaveUnit, bytes, n)
                                : plat::kFsInvalidHandle;
          if (first_rc == plat::kFsOk) first_rc = rc;
        });
  }
  return first_rc;
}

// The held units go out on a thread of their own (after the last sync ahead
// is done) while the run goes on.
int SyncAhead(Journal* j) {
  if (const int rc = AwaitFlight(j)) return rc;
  for (Side& s : j->sides) std::swap(s.held, s.flying);
  j->flight = std::thread([j] {
    try {
      j->flight_rc = WriteOut(j, &Side::flying);
    } catch (const std::bad_alloc&) {
      j->flight_rc = plat::kFsNotEnoughMemory;
    }
  });
  return plat::kFsOk;
}

}  // namespace

int Jnl_Sync() {
  Journal* j = Current();
  if (!j) return plat::kFsOk;
  if (const int rc = AwaitFlight(j)) return rc;
  if (HeldCount(j) == 0) return plat::kFsOk;
  if (j->abandoned) return plat::kFsAccessDenied;
  if (const int rc = WriteOut(j, &Side::held)) {
    j->flight_rc = rc;
    return rc;
  }
  for (Side& s : j->sides) s.held.Clear();
  return plat::kFsOk;
}

int Jnl_Before_Truncate(IndexFile* file, int64_t size) {
  Journal* j = Current();
  Side* s = SideOf(j, file);
  if (!s || j->kind == JnlKind::kCreation || s->original <= 0 || size >= s->original) return plat::kFsOk;
  if (j->abandoned) return plat::kFsAccessDenied;
  if (const int rc = Jnl_Sync()) return rc;
  s->cut_to = std::min(s->cut_to, std::max<int64_t>(size, 0));
  std::vector<uint8_t> records, data;
  int64_t run_at = -1;  // where the originals in data start
  const auto put = [&] {
    if (!data.empty()) AddRecord(records, kLetters[s - j->sides], run_at, data.data(), data.size());
    data.clear();
  };
  // The unsaved units are read a run at a time (a cut of the whole index
  // would otherwise read it 64 bytes at a time).
  constexpr int64_t kReadRun = int64_t{1} << 20;
  std::vector<uint8_t> run;
  int64_t run_from = 0, run_to = 0;  // the file's bytes in `run`
  for (int64_t unit = std::max<int64_t>(size, 0) / kJnlSaveUnit; unit * kJnlSaveUnit < s->original; ++unit) {
    if (s->saved[static_cast<size_t>(unit)]) {
      put();
      continue;
    }
    const int64_t at = unit * kJnlSaveUnit;
    const size_t n = static_cast<size_t>(UnitLength(*s, unit));
    if (at < run_from || at + static_cast<int64_t>(n) > run_to) {
      int64_t last = unit;
      while ((last + 1) * kJnlSaveUnit < s->original && (last + 1 - unit) * kJnlSaveUnit < kReadRun &&
             !s->saved[static_cast<size_t>(last + 1)])
        ++last;
      run_from = at;
      run_to = last * kJnlSaveUnit + UnitLength(*s, last);
      run.resize(static_cast<size_t>(run_to - run_from));
      if (const int rc = file->RawReadAt(run_from, run.data(), run.size())) return rc;
    }
    if (data.empty()) run_at = at;
    const uint8_t* bytes = run.data() + (at - run_from);
    data.insert(data.end(), bytes, bytes + n);
    s->saved[static_cast<size_t>(unit)] = true;
    if (data.size() + kJnlSaveUnit > static_cast<size_t>(kJnlMaxRecordData)) put();
  }
  put();
  return AppendRecords(j, records);
}

}  // namespace kelm
