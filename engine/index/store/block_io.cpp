// Transfers of the block store with their result checks, the failure table of
// I/O results, and the entry locks of a shared index with their retries.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/error_codes.h"
#include "engine/core/instance_state.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/block_store_state.h"
#include "engine/index/store/rollback_journal.h"
#include "platform/fs/errors.h"
#include "platform/win/clock.h"

namespace kelm {

namespace {

// Another open's share mode gives 32 and its region lock 33 here; 5 is the
// file's permissions (or a folder in its place), which no wait will change.
bool IsLockResult(int rc) { return rc == plat::kFsSharingViolation || rc == plat::kFsLockViolation; }

// Result 33 at position 4096 of file B gives the base name followed by ".IXB Rc=033 Rba=00001000".
// A negative pos leaves the position out, and only its low 32 bits are shown. Entry transfers pass
// the entry number here, not a byte offset.
std::string IoDetail(char file, int rc, int64_t pos) {
  const auto& st = BlkState();
  char text[64];
  std::snprintf(text, sizeof text, " Rc=%03d", rc == kIoShortWrite ? 0 : rc % 1000);
  std::string detail = st.base + ".IX" + file + text;
  if (pos >= 0) {
    std::snprintf(text, sizeof text, " Rba=%08llX", static_cast<unsigned long long>(pos) & 0xFFFFFFFFull);
    detail += text;
  }
  if (detail.size() > 80) detail.resize(80);
  return detail;
}

// The updater retries a transfer or lock that a reader's momentary hold refused.
template <class Op>
int WithLockRetries(Op&& op) {
  // The operation runs once and then at most kBlkLockRetries times more, so it must be repeatable.
  // Only a lock violation is retried; a sharing violation returns at once.
  int rc = op();
  for (int retry = 0; retry < kBlkLockRetries && rc == plat::kFsLockViolation; ++retry) {
    BlkWait(kBlkLockWaitMs);
    rc = op();
  }
  return rc;
}

// Only here can a reader's hold on an entry get in the way of a write, so other opens skip the
// retries.
bool UpdaterOfSharedIndex() {
  const auto& st = BlkState();
  return st.shared && !BlkReadersMode(st);
}

}  // namespace

BlockStoreState& BlkState() { return State<BlockStoreState>(); }

bool BlkPacked(const BlockStoreState& st) { return st.header.bytes[TIndexHeader::kPacked] == 1; }

bool BlkReadersMode(const BlockStoreState& st) { return st.share_mode == kShareReaders; }

// Packed indexes and those below kIndexVersion store byte positions already; otherwise address 3
// means byte 3 * kBlkUnit. The product is formed in 64 bits.
int64_t BlkBytePosition(const BlockStoreState& st, int64_t address) {
  if (BlkPacked(st) || st.header.I16(TIndexHeader::kVersion) < kIndexVersion) return address;
  return address * kBlkUnit;
}

void BlkWait(uint32_t ms) { plat::Sleep(ms); }

void BlkCorrupt(int32_t block, const char* what) {
  Blk_Report_Corrupt(BlkState().base + ".IXB block " + std::to_string(block) + ": " + what);
}

void Blk_Report_Corrupt(const std::string& detail) {
  auto& st = BlkState();
  // A reader beside a running update may see blocks and entries that do not match yet, so the
  // mismatch counts as busy, not as damage. An open for update gets no such excuse.
  if (st.shared && !st.for_update && Jnl_Update_Running(st.base)) {
    st.index_busy = true;
    Err_Report(kErrIndexBusy, {});
    return;
  }
  Err_Report(kErrCorruptIndex, detail);
}

int16_t Blk_Io_Error_Code(char op) {
  switch (op) {
    case 'W': return kErrWrite;
    case 'O': return kErrCannotOpen;
    case 'C': return kErrClose;
    case 'I': return kErrFileCreate;  // a failed seek has the code of a failed creation
    case 'R': return kErrRead;
    case 'F': return kErrFlush;
  }
  return kErrIO;
}

void BlkReportIo(char file, char op, int rc, int64_t pos) {
  auto& st = BlkState();
  // Lock results are sorted out before the operation's own code is looked up, so a refused open
  // and a refused read are reported alike.
  if (IsLockResult(rc)) {
    if (BlkReadersMode(st)) {
      // No error is raised on this path, so a transfer can return false with the error flag still
      // clear; callers must go by the return value.
      if (st.shared) {
        BlkWait(kBlkLockWaitMs);  // an update may hold the file a moment; callers go on
        return;
      }
      Err_Report(kErrIndexUpdating, IoDetail(file, rc, pos));
      return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "   (%c %03d %d)", file, rc, st.share_mode);
    Err_Report(kErrNotExclusive, text);
    return;
  }
  if (rc == plat::kFsTooManyOpenFiles) {
    Err_Report(kErrTooFewFiles, IoDetail(file, rc, pos));
    return;
  }
  // From here on the code depends on the operation: the same result gives kErrRead for 'R' and
  // kErrWrite for 'W'.
  const int16_t code = Blk_Io_Error_Code(op);
  if (rc == plat::kFsAccessDenied) {
    Err_Report(code, IoDetail(file, rc, pos) + " - no permission to read or write it");
    return;
  }
  Err_Report(code, IoDetail(file, rc, pos));
}

bool BlkReadB(int64_t pos, void* buf, size_t count) {
  auto& st = BlkState();
  const int rc = st.ixb->ReadAt(pos, buf, count);
  if (rc == plat::kFsOk) return true;
  // The files end before what the index's own records point at.
  if (rc == kIoShortRead) {
    Blk_Report_Corrupt(IoDetail('B', rc, pos));
    return false;
  }
  BlkReportIo('B', 'R', rc, pos);
  return false;
}

bool BlkWriteB(int64_t pos, const void* buf, size_t count) {
  auto& st = BlkState();
  // The writing flag is set by creation and by the update phase, so a block write outside them is
  // a program error, not an I/O failure.
  if (!st.writing) Err_Internal("HwBlkman-102");
  const int rc = st.ixb->WriteAt(pos, buf, count);
  if (rc == plat::kFsOk) return true;
  BlkReportIo('B', 'W', rc, pos);
  return false;
}

namespace {

// Loads entry n's page into the mirror; a failure leaves it to the single read.
void LoadMirrorPage(BlockStoreState& st, int32_t n) {
  int64_t size = 0;
  if (st.ixa->Size(&size) != plat::kFsOk) return;
  const int64_t first = AddressMirror::PageOf(n) * AddressMirror::kPageEntries;
  // Counts the whole entries from the start of the page to the end of the file, at most one page.
  // With first at 200, 250 entries in the file and pages of 100, held is 50.
  const int64_t held = std::min<int64_t>(size / TBlockAddress::kSize - first, AddressMirror::kPageEntries);
  // The page starts at or past the end of the file, so there is nothing to load.
  if (held <= 0) return;
  std::vector<uint8_t> raw(static_cast<size_t>(held) * TBlockAddress::kSize);
  if (st.ixa->ReadAt(first * TBlockAddress::kSize, raw.data(), raw.size()) == plat::kFsOk)
    st.mirror->Load(n, raw.data(), static_cast<int32_t>(held));
}

}  // namespace

bool BlkReadEntry(int32_t n, TBlockAddress& entry) {
  auto& st = BlkState();
  // The mirror exists only for opens outside readers' mode; readers go to the file for each entry.
  // A negative number also skips the mirror and is left to the file read.
  if (st.mirror && n >= 0) {
    if (!st.mirror->Loaded(n)) LoadMirrorPage(st, n);
    // A miss, for instance after a failed page load, falls through to the single read, which also
    // does the error reporting.
    if (st.mirror->Get(n, entry)) return true;
  }
  uint8_t raw[TBlockAddress::kSize];
  const int rc = st.ixa->ReadAt(int64_t{n} * TBlockAddress::kSize, raw, sizeof raw);
  if (rc == plat::kFsOk) {
    entry = TBlockAddress::Decode(raw);
    return true;
  }
  // On failure the caller gets a cleared entry, never the previous contents of its variable.
  entry = {};
  if (rc == kIoShortRead) {
    Blk_Report_Corrupt(IoDetail('A', rc, n) + " (no such block)");
    return false;
  }
  BlkReportIo('A', 'R', rc, n);
  return false;
}

bool BlkWriteEntry(int32_t n, const TBlockAddress& entry) {
  auto& st = BlkState();
  if (!st.writing) Err_Internal("HwBlkman-104");
  uint8_t raw[TBlockAddress::kSize];
  entry.Encode(raw);
  // Widened before multiplying, since a large entry number times the entry size can exceed 32
  // bits.
  const int64_t pos = int64_t{n} * TBlockAddress::kSize;
  const int rc = UpdaterOfSharedIndex() ? WithLockRetries([&] { return st.ixa->WriteAt(pos, raw, sizeof raw); })
                                        : st.ixa->WriteAt(pos, raw, sizeof raw);
  // The mirror follows the file: it takes the new entry only once the write succeeded. After a
  // failure the file's contents are uncertain, so the entry is forgotten and the next lookup
  // cannot return a stale copy.
  if (st.mirror) {
    if (rc == plat::kFsOk)
      st.mirror->Written(n, entry);
    else
      st.mirror->Forget(n);
  }
  if (rc == plat::kFsOk) return true;
  BlkReportIo('A', 'W', rc, n);
  return false;
}

bool BlkWriteEntry0() {
  auto& st = BlkState();
  // Entry 0 describes no block: its address field carries the head of the free-number chain and
  // its length field the update count, as Blk_Open_Files reads them back.
  return BlkWriteEntry(0, {st.free_head, st.entry_update_count});
}

bool BlkLockEntry(int32_t n) {
  auto& st = BlkState();
  const int64_t pos = int64_t{n} * TBlockAddress::kSize;
  // Locks just the bytes of this one entry, so other entries stay available. BlkUnlockEntry must
  // later be given the same number.
  const int rc = WithLockRetries([&] { return st.ixa->LockRegion(pos, TBlockAddress::kSize); });
  if (rc == plat::kFsOk) return true;
  // Any result but success ends up here, even one that is no lock conflict, and marks the index
  // busy.
  st.index_busy = true;
  Err_Report(kErrFailure, "Could not lock block " + std::to_string(n));
  return false;
}

void BlkUnlockEntry(int32_t n) {
  BlkState().ixa->UnlockRegion(int64_t{n} * TBlockAddress::kSize, TBlockAddress::kSize);
}

bool BlkHoldEntry(int32_t n) {
  auto& st = BlkState();
  const int64_t pos = int64_t{n} * TBlockAddress::kSize;
  int rc = st.ixa->HoldShared(pos, TBlockAddress::kSize);
  // Has its own loop because a sharing violation is retried here too, which WithLockRetries would
  // not do.
  for (int retry = 0; retry < kBlkLockRetries && IsLockResult(rc); ++retry) {
    BlkWait(kBlkLockWaitMs);
    rc = st.ixa->HoldShared(pos, TBlockAddress::kSize);
  }
  if (rc == plat::kFsOk) return true;
  // Still refused after the last retry: the index is busy. Other results are reported as a failed
  // read of the entry.
  if (IsLockResult(rc)) {
    st.index_busy = true;
    Err_Report(kErrIndexBusy, {});
    Err_Report(kErrFailure, "Database is locked");
    return false;
  }
  BlkReportIo('A', 'R', rc, n);
  return false;
}

void BlkReleaseEntry(int32_t n) {
  // Covers the same range as BlkHoldEntry, so each successful hold needs one release with the same
  // number.
  BlkState().ixa->ReleaseShared(int64_t{n} * TBlockAddress::kSize, TBlockAddress::kSize);
}

}  // namespace kelm
