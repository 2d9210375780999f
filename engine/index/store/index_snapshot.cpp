// The reader's snapshot of a shared index: choosing its mode between finds,
// reading the journal's records as the journal grows, laying their originals
// over the files' bytes, and telling whether a find's state still holds.
#include "engine/index/store/index_snapshot.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/instance_state.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/index_file_snapshot.h"
#include "engine/index/store/journal_layout.h"
#include "platform/byte_order.h"
#include "platform/fs/errors.h"
#include "platform/fs/file.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/path_resolve.h"
#include "platform/win/clock.h"

namespace kelm {

namespace {

constexpr char kLetters[3] = {'A', 'B', 'C'};
// A journal is created and its header written and synced at once; a reader
// that finds it without a header looks again this many times, 1 ms apart.
constexpr int kHeaderLooks = 20;
// Journals that come and go while the mode is chosen: past this many looks the
// index is busy.
constexpr int kMostLooks = 200;
// Journal bytes kept in memory (beyond them a record's bytes are read again
// from the journal when a read needs them).
constexpr size_t kKeptBytes = size_t{32} << 20;

enum class Mode { kPlain, kJournal, kBusy };

// One record of the journal: the original bytes of [pos, pos + length) of
// its file, at data_at in the journal.
struct Record {
  uint32_t length = 0;
  int64_t data_at = 0;
  uint32_t seed = 0;  // the checksum of the record's head
  uint32_t sum = 0;   // the record's checksum
};

struct Snapshot {
  std::string base;         // "<folder>KELM"
  std::string native_stem;  // the same in native form, upper-cased
  Mode mode = Mode::kPlain;
  bool lost = false;  // a read met a journal that can give its state no longer
  // Plain mode: the files and the journal as they were when it was chosen.
  plat::FileInfo files[3];
  bool present[3] = {false, false, false};
  bool journal_there = false;  // a journal without its header yet
  plat::FileInfo journal_info;
  // Journal mode.
  plat::File journal;
  int64_t consumed = kJnlHeaderSize;  // the records read so far end here
  int64_t original[3] = {-1, -1, -1};
  std::map<int64_t, Record> records[3];  // by position in the file
  std::unordered_map<int64_t, std::vector<uint8_t>> kept;  // by data_at
  size_t kept_bytes = 0;
};

struct SnapshotState {
  Snapshot* snapshot = nullptr;  // owned from Snap_Start to Snap_Stop
};

Snapshot*& Current() { return State<SnapshotState>().snapshot; }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool ReadAll(plat::File& f, int64_t pos, void* buf, size_t n) {
  size_t done = 0;
  return f.ReadAt(pos, buf, n, &done) == plat::kFsOk && done == n;
}

// The journal of the snapshot's index as it lies now; false when there is none.
bool FindJournal(const Snapshot& s, std::string* native) {
  bool exists = false;
  return plat::ResolvePath(s.base + kJournalExtension, plat::ResolveMode::kExisting, native, &exists) ==
             plat::kFsOk &&
         exists;
}

void TakeFileStamps(Snapshot& s) {
  for (int i = 0; i < 3; ++i) {
    s.files[i] = plat::FileInfo{};
    s.present[i] = plat::GetFileInfo(s.base + ".IX" + kLetters[i], &s.files[i]) == plat::kFsOk;
  }
}

bool FileStampsHeld(const Snapshot& s) {
  for (int i = 0; i < 3; ++i) {
    plat::FileInfo now;
    const bool present = plat::GetFileInfo(s.base + ".IX" + kLetters[i], &now) == plat::kFsOk;
    if (present != s.present[i] || (present && !plat::SameFileUnchanged(now, s.files[i]))) return false;
  }
  return true;
}

void Clear(Snapshot& s) {
  s.mode = Mode::kPlain;
  s.lost = false;
  s.journal_there = false;
  s.journal.Close();
  s.consumed = kJnlHeaderSize;
  for (int i = 0; i < 3; ++i) {
    s.original[i] = -1;
    s.records[i].clear();
  }
  s.kept.clear();
  s.kept_bytes = 0;
}

// Reads the records the journal gained since the last look. False when the
// journal was emptied meanwhile (its run ended: the earlier state is gone).
// A record cut short or failing its checksum is one still being written: the
// look stops before it. A range that a read of the files found overwritten
// was journaled (written and synced) before the overwrite, so a look after
// that read has its record.
bool CatchUp(Snapshot& s) {
  int64_t size = 0;
  if (s.journal.Size(&size) != plat::kFsOk || size < s.consumed) return false;
  std::vector<uint8_t> data;
  uint8_t head[kJnlRecordHead];
  while (s.consumed + kJnlRecordHead <= size && ReadAll(s.journal, s.consumed, head, sizeof head)) {
    const char letter = static_cast<char>(head[kJnlRecLetter]);
    const int side = letter == 'A' ? 0 : letter == 'B' ? 1 : letter == 'C' ? 2 : -1;
    const int64_t pos = LoadLeI64(head + kJnlRecPosition);
    const uint32_t n = LoadLe32(head + kJnlRecLength);
    if (side < 0 || pos < 0 || n < 1 || n > static_cast<uint32_t>(kJnlMaxRecordData) ||
        s.consumed + kJnlRecordHead + n > size)
      break;
    data.resize(n);
    if (!ReadAll(s.journal, s.consumed + kJnlRecordHead, data.data(), n)) break;
    Record r;
    r.length = n;
    r.data_at = s.consumed + kJnlRecordHead;
    r.seed = Jnl_Checksum(head, kJnlRecChecksum);
    r.sum = LoadLe32(head + kJnlRecChecksum);
    if (Jnl_Checksum(data.data(), n, r.seed) != r.sum) break;
    s.records[side][pos] = r;
    if (s.kept_bytes + n <= kKeptBytes) {
      s.kept_bytes += n;
      s.kept[r.data_at] = data;
    }
    s.consumed += kJnlRecordHead + n;
  }
  // Emptied while it was read: what was read may lack records.
  return s.journal.Size(&size) == plat::kFsOk && size >= s.consumed;
}

// The original bytes of record r; false when they can no longer be read.
const uint8_t* RecordBytes(Snapshot& s, const Record& r, std::vector<uint8_t>& scratch) {
  if (const auto it = s.kept.find(r.data_at); it != s.kept.end()) return it->second.data();
  scratch.resize(r.length);
  if (!ReadAll(s.journal, r.data_at, scratch.data(), r.length) ||
      Jnl_Checksum(scratch.data(), r.length, r.seed) != r.sum)
    return nullptr;
  return scratch.data();
}

// Chooses the mode: the state before a running (or killed) update when a
// journal is there, else the files as they are. The files' stamps are taken
// before the look for a journal, so a write that comes after the look moves
// them.
void Choose(Snapshot& s) {
  Clear(s);
  for (int look = 0; look < kMostLooks; ++look) {
    TakeFileStamps(s);
    std::string native;
    if (!FindJournal(s, &native)) return;
    plat::File f;
    plat::FileOptions o;
    o.access = plat::FileAccess::kRead;
    o.share = plat::FileShare::kDenyNone;
    o.unseen = true;  // the journal's users tell a live run by its holders
    const int rc = f.OpenNative(native, o);
    if (rc == plat::kFsFileNotFound) continue;  // gone since the look: look again
    if (rc != plat::kFsOk) {
      s.mode = Mode::kBusy;
      return;
    }
    uint8_t head[kJnlHeaderSize];
    const bool whole = ReadAll(f, 0, head, sizeof head) && std::memcmp(head, kJnlMagic, 8) == 0 &&
                       LoadLe32(head + kJnlOffChecksum) == Jnl_Checksum(head, kJnlOffChecksum);
    if (!whole) {
      if (look < kHeaderLooks) {
        plat::Sleep(1);
        continue;
      }
      // Nothing was written under a journal without its header: the files
      // are the earlier state for as long as it stays so.
      s.journal_there = plat::GetFileInfo(s.base + kJournalExtension, &s.journal_info) == plat::kFsOk;
      if (!s.journal_there) continue;
      return;
    }
    if (LoadLe32(head + kJnlOffKind) != kJnlKindRollback) {
      s.mode = Mode::kBusy;  // a creation: there is no earlier state to read
      return;
    }
    for (int i = 0; i < 3; ++i) s.original[i] = LoadLeI64(head + kJnlOffSizes + 8 * i);
    s.journal = std::move(f);
    s.mode = Mode::kJournal;
    if (!CatchUp(s)) {
      // Emptied at once: its run ended; the files hold the state it left.
      Clear(s);
      continue;
    }
    return;
  }
  s.mode = Mode::kBusy;
}

}  // namespace

void Snap_Start(std::string_view base) {
  Snap_Stop();
  auto* s = new Snapshot;
  s->base = std::string(base);
  std::string native;
  plat::ResolvePath(s->base + kJournalExtension, plat::ResolveMode::kCreate, &native);
  s->native_stem = Upper(native.substr(0, native.size() - std::min(native.size(), std::strlen(kJournalExtension))));
  Current() = s;
  Choose(*s);
}

void Snap_Stop() {
  delete Current();
  Current() = nullptr;
}

bool Snap_Active() { return Current() != nullptr; }

void Snap_Refresh() {
  Snapshot* s = Current();
  if (!s) return;
  // A journal read before and still there stays: its records only grow, and
  // the state before its update is still the one to read.
  if (s->mode == Mode::kJournal && !s->lost && CatchUp(*s)) return;
  Choose(*s);
}

bool Snap_Held() {
  const Snapshot* s = Current();
  if (!s) return true;
  if (s->lost) return false;
  if (s->mode != Mode::kPlain) return true;
  if (!FileStampsHeld(*s)) return false;
  plat::FileInfo now;
  const bool journal = plat::GetFileInfo(s->base + kJournalExtension, &now) == plat::kFsOk;
  if (journal != s->journal_there) return false;
  return !journal || plat::SameFileUnchanged(now, s->journal_info);
}

bool Snap_Fixed() {
  const Snapshot* s = Current();
  return s && s->mode == Mode::kJournal && !s->lost;
}

// ---- The index files' side ----

int Snap_Attach(const std::string& native_path) {
  const Snapshot* s = Current();
  if (!s) return -1;
  const std::string path = Upper(native_path);
  for (int i = 0; i < 3; ++i)
    if (path == s->native_stem + ".IX" + kLetters[i]) return i;
  return -1;
}

bool Snap_Reads_Plain() {
  const Snapshot* s = Current();
  return !s || s->mode == Mode::kPlain;
}

bool Snap_Size(int side, int64_t* size) {
  const Snapshot* s = Current();
  if (!s || s->mode != Mode::kJournal || side < 0 || side > 2) return false;
  *size = std::max<int64_t>(s->original[side], 0);
  return true;
}

int Snap_Read(IndexFile* file, int side, int64_t pos, void* buf, size_t count) {
  Snapshot* s = Current();
  if (!s || s->mode == Mode::kPlain || side < 0 || side > 2) return file->RawReadAt(pos, buf, count);
  if (s->mode == Mode::kBusy || s->lost) return kIoStateChanged;
  // The files first, then the journal: see CatchUp.
  size_t done = 0;
  if (const int rc = file->RawReadSome(pos, buf, count, &done)) return rc;
  if (!CatchUp(*s)) {
    s->lost = true;
    return kIoStateChanged;
  }
  const int64_t end = pos + static_cast<int64_t>(count);
  const int64_t limit = std::min(end, s->original[side]);  // the earlier state's file ends there
  int64_t filled = pos + static_cast<int64_t>(done);      // bytes [pos, filled) are in buf
  if (limit > pos) {
    const auto& records = s->records[side];
    std::vector<uint8_t> scratch;
    for (auto it = records.upper_bound(pos - kJnlMaxRecordData); it != records.end() && it->first < limit; ++it) {
      const int64_t from = std::max(pos, it->first);
      const int64_t to = std::min<int64_t>(limit, it->first + it->second.length);
      if (from >= to) continue;
      const uint8_t* bytes = RecordBytes(*s, it->second, scratch);
      if (!bytes) {
        s->lost = true;
        return kIoStateChanged;
      }
      std::memcpy(static_cast<uint8_t*>(buf) + (from - pos), bytes + (from - it->first),
                  static_cast<size_t>(to - from));
      // A range the file no longer holds (the update cut it) is the journal's.
      if (from <= filled) filled = std::max(filled, to);
    }
  }
  return end <= s->original[side] && filled >= end ? plat::kFsOk : kIoShortRead;
}

}  // namespace kelm
