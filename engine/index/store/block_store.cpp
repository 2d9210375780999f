// The block store's life cycle: creating, opening and closing the two files,
// the update phase marked in the header, and the header's fields.
#include "engine/index/store/block_store.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "engine/core/code_pages/code_pages.h"
#include "engine/core/engine_settings.h"
#include "engine/core/error.h"
#include "engine/index/store/block_store_state.h"
#include "engine/index/store/journal_layout.h"
#include "engine/text/query_tokenizer.h"
#include "platform/fs/dos_time.h"
#include "platform/fs/errors.h"

namespace kelm {

namespace {

// A query makes the keys the open index was made with: its header's date and
// number recognition switches.
bool HeaderRecognition(bool& dates, bool& numbers) {
  if (!Blk_Is_Open()) return false;
  const TIndexHeader& h = Blk_Header();
  dates = h.bytes[TIndexHeader::kDateRecognition] != 0;
  numbers = h.bytes[TIndexHeader::kNumberRecognition] != 0;
  return true;
}
const bool kRecognitionInstalled = (Qry_Set_Open_Index_Recognition(HeaderRecognition), true);

// A chain's blocks and their address entries are read ahead where no updater
// writes beside this open (the cache keeps blocks on the same ground); a file
// that did not open stays without. Where no other open can write or cut the
// file either (this one writes, or it denies writers), reads go through a
// view of it; where this one writes, its writes past the end are gathered,
// but not in a shared index, whose readers must see them at once. A reader
// of a shared index that lets an updater in reads what it writes meanwhile:
// transfers alone.
void AllowReadAhead(IndexFile& f, bool denies_writers) {
  auto& st = BlkState();
  const bool reader = BlkReadersMode(st);
  if (st.shared && reader && !denies_writers) return;
  f.Allow_Read_Ahead();
  if (!reader || denies_writers) f.Allow_Mapped_Reads();
  if (!reader && !st.shared) f.Allow_Write_Behind();
}

// Read access, other writers denied.
constexpr int16_t kShareReadDenyWrite = 0x20;

int TreeIndex(int tree) { return tree == 2 ? 1 : 0; }

void CloseFile(IndexFile*& f, char letter, bool report) {
  if (!f) return;
  const int rc = f->Close();
  if (rc != plat::kFsOk && report) BlkReportIo(letter, 'C', rc, -1);
  delete f;
  f = nullptr;
}

bool OpenFile(IndexFile*& f, char letter, int16_t mode, bool create) {
  auto& st = BlkState();
  if (!f) f = new IndexFile;
  // The updater's entry transfers respect readers' holds; readers hold entries
  // explicitly (see BlkHoldEntry), so their opens need no probing, and only
  // readers of a shared index hold any.
  const bool region_locks = letter == 'A' && mode != kShareReaders && st.shared;
  const std::string path = st.base + ".IX" + letter;
  // A reader asked to deny writers does so where no other open writes the
  // file now; else it opens as any reader.
  const bool deny = mode == kShareReaders && st.readers_deny_writers && !create &&
                    f->Open(path, kShareReadDenyWrite, plat::FileCreate::kOpenExisting, false) == plat::kFsOk;
  const int rc = deny ? plat::kFsOk
                      : f->Open(path, mode, create ? plat::FileCreate::kCreateAlways : plat::FileCreate::kOpenExisting,
                                region_locks);
  if (rc == plat::kFsOk) {
    AllowReadAhead(*f, deny);
    if (!deny && mode == kShareReaders) st.writers_denied = false;
    return true;
  }
  BlkReportIo(letter, create ? 'I' : 'O', rc, -1);
  return false;
}

bool ReadHeader() {
  auto& st = BlkState();
  return BlkReadB(0, st.header.bytes, kIndexHeaderSize);
}

}  // namespace

void Blk_Set_Shared(bool shared) { BlkState().shared = shared; }
bool Blk_Is_Shared() { return BlkState().shared; }
void Blk_Request_Large_Cache() { BlkState().large_cache_requested = true; }
void Blk_Request_Writers_Denied(bool deny) { BlkState().deny_writers_requested = deny; }
bool Blk_Writers_Denied() { return BlkState().open && BlkState().writers_denied; }
void Blk_Set_Companion(const BlkCompanionFile& companion) { BlkState().companion = companion; }
bool Blk_Index_Busy() { return BlkState().index_busy; }
void Blk_Set_Index_Busy(bool busy) { BlkState().index_busy = busy; }
bool Blk_Is_Open() { return BlkState().open; }
bool Blk_Writing_Allowed() { return BlkState().writing; }
bool Blk_Update_Failed() { return BlkState().update_failed; }
TIndexHeader& Blk_Header() { return BlkState().header; }

void BlkInitCache() {
  auto& st = BlkState();
  if (!st.cache) {
    st.cache = new BlockCache(st.large_cache_requested ? kBlkLargeCacheSlots : kBlkCacheSlots);
    st.large_cache_requested = false;
  } else {
    st.cache->Reset();
  }
}

void Blk_Create_Files(std::string_view base) {
  auto& st = BlkState();
  if (st.open) Blk_Close_Files();
  st.base = std::string(base);
  st.share_mode = kShareUpdate;
  st.writing = true;
  if (OpenFile(st.ixa, 'A', kShareUpdate, true) && OpenFile(st.ixb, 'B', kShareUpdate, true)) {
    TIndexHeader& h = st.header;
    h = TIndexHeader{};
    std::memcpy(h.bytes + TIndexHeader::kBanner, TIndexHeader::kBannerText, 30);
    h.SetI16(TIndexHeader::kMagic, kIndexMagic);
    h.SetI16(TIndexHeader::kVersion, kIndexVersion);
    const uint32_t now = plat::DosTimeNow();
    h.SetI32(TIndexHeader::kCreated, now);
    h.SetI32(TIndexHeader::kLastUpdate, now);
    h.SetI16(TIndexHeader::kUpdateCount, 1);
    h.SetI16(TIndexHeader::kCodePage, Chr_Ansi_Code_Page());
    uint8_t slot[kIndexHeaderSlot] = {};
    std::memcpy(slot, h.bytes, kIndexHeaderSize);
    if (BlkWriteB(0, slot, sizeof slot)) BlkWriteEntry(0, {0, 1});
  }
  CloseFile(st.ixb, 'B', true);
  CloseFile(st.ixa, 'A', true);
  st.writing = false;
}

void Blk_Open_Files(std::string_view base, bool for_update, int16_t share_mode) {
  auto& st = BlkState();
  if (st.open) Blk_Close_Files();
  if (for_update && share_mode == kShareReaders) Err_Internal("HwBlkMan-201");
  st.base = std::string(base);
  st.share_mode = share_mode;
  st.for_update = for_update;
  st.writing = false;
  st.update_failed = false;
  st.open = true;
  st.header = TIndexHeader{};
  st.changed_since_open.clear();
  st.readers_deny_writers = st.deny_writers_requested;
  st.writers_denied = (!st.shared && share_mode != kShareReaders) || st.readers_deny_writers;
  st.deny_writers_requested = false;
  BlkInitCache();

  OpenFile(st.ixa, 'A', share_mode, false);
  if (Err_Flag()) return;
  if (share_mode != kShareReaders) {
    st.mirror = new AddressMirror;
    st.free_links = new FreeSpaceMemo;
  }
  OpenFile(st.ixb, 'B', share_mode, false);
  if (Err_Flag()) return;

  TBlockAddress entry0;
  if (!BlkReadEntry(0, entry0) || !ReadHeader()) return;
  st.free_head = entry0.address;
  st.entry_update_count = entry0.length;

  // Bytes without the mark of an index header are no index of any version.
  if (st.header.I16(TIndexHeader::kMagic) != kIndexMagic) {
    Err_Report(kErrNotAnIndex, st.base + ".IXB");
    return;
  }
  if (st.header.I16(TIndexHeader::kVersion) != kIndexVersion && !Engine_Settings().accept_other_index_version) {
    Err_Report(kErrIndexVersion, st.base + ".IXB");
    return;
  }
  // A reader of a shared index reads past a live update's mark, but not past
  // that of a creation that never finished: its index holds only part of the
  // sources, and is no index to answer from.
  const bool shared_reader = st.shared && BlkReadersMode(st);
  const uint8_t updating = st.header.bytes[TIndexHeader::kUpdating];
  if (updating != 0 && (!shared_reader || updating == kUpdatingCreation)) {
    Err_Report(kErrUpdateIncomplete, kReindexMendsText);
    return;
  }

  int64_t size = 0;
  if (st.ixa->Size(&size) == plat::kFsOk) st.next_block = static_cast<int32_t>(std::min<int64_t>(size / 6, INT32_MAX));
  if (st.ixb->Size(&size) == plat::kFsOk) st.end_units = size / kBlkUnit;
  if (st.free_head < 0 || st.free_head >= std::max(st.next_block, 1)) {
    Err_Report(kErrCorruptIndex, st.base + ".IXA: free-number chain outside the file");
    return;
  }

  if (for_update) {
    TIndexHeader& h = st.header;
    h.SetI16(TIndexHeader::kUpdateCount, h.I16(TIndexHeader::kUpdateCount) + 1);
    h.SetI32(TIndexHeader::kLastUpdate, plat::DosTimeNow());
    st.entry_update_count = static_cast<int16_t>(st.entry_update_count + 1);
    st.writing = true;  // entry 0 is written before the phase begins
    if (!BlkWriteEntry0()) return;
    Blk_Begin_Update();
  }
}

void Blk_Close_Files() {
  auto& st = BlkState();
  if (st.cache) BlkWriteAll(true);
  if (st.writing) Blk_End_Update();
  CloseFile(st.ixb, 'B', true);
  CloseFile(st.ixa, 'A', true);
  delete st.cache;
  st.cache = nullptr;
  delete st.mirror;
  st.mirror = nullptr;
  delete st.free_links;
  st.free_links = nullptr;
  st.open = false;
  st.writing = false;
}

void Blk_Reopen_Files() {
  auto& st = BlkState();
  if (!st.open) return;
  CloseFile(st.ixb, 'B', false);
  CloseFile(st.ixa, 'A', false);
  if (st.cache) st.cache->ClearMemo();
  if (st.mirror) st.mirror->Clear();
  if (st.free_links) st.free_links->Clear();
  st.ixa = new IndexFile;
  st.ixb = new IndexFile;
  if (BlkReadersMode(st)) st.writers_denied = false;  // reopened as any reader
  st.ixa->Open(st.base + ".IXA", st.share_mode, plat::FileCreate::kOpenExisting,
               st.share_mode != kShareReaders && st.shared);
  st.ixb->Open(st.base + ".IXB", st.share_mode, plat::FileCreate::kOpenExisting, false);
  AllowReadAhead(*st.ixa, false);
  AllowReadAhead(*st.ixb, false);
}

void Blk_Write_Header() {
  auto& st = BlkState();
  if (!st.writing) return;
  if (st.cache) st.cache->ClearMemo();
  BlkWriteB(0, st.header.bytes, kIndexHeaderSize);
}

void Blk_Begin_Update() {
  auto& st = BlkState();
  st.header.bytes[TIndexHeader::kUpdating] = 1;
  st.writing = true;
  Blk_Write_Header();
}

void Blk_Mark_Update_Failed() {
  auto& st = BlkState();
  if (!st.open) return;
  st.update_failed = true;
  st.header.bytes[TIndexHeader::kUpdating] = 1;
  if (!st.for_update) return;
  // Written now and kept: whatever the caller does next, the files on disk
  // say that an update did not finish.
  const bool writing = st.writing;
  st.writing = true;
  Blk_Write_Header();
  st.writing = writing;
}

void Blk_End_Update() {
  auto& st = BlkState();
  if (!st.writing) return;
  BlkWriteAll(false);
  // An update that failed after writing leaves the header marked, so the next
  // open reports it incomplete instead of trusting half-written blocks.
  if (!Err_Flag() && !st.update_failed) {
    st.header.bytes[TIndexHeader::kUpdating] = 0;
    Blk_Write_Header();
    st.entry_update_count = st.header.I16(TIndexHeader::kUpdateCount);
    BlkWriteEntry0();
  }
  int rc = st.ixb->Flush();
  if (rc != plat::kFsOk) BlkReportIo('B', 'F', rc, -1);
  rc = st.ixa->Flush();
  if (rc != plat::kFsOk) BlkReportIo('A', 'F', rc, -1);
  if (st.companion.flush) st.companion.flush();
  st.writing = false;
}

void Blk_Flush_All() {
  auto& st = BlkState();
  if (st.writing) Blk_End_Update();
  if (st.cache) BlkWriteAll(true);
}

void Blk_Reload_Header() {
  auto& st = BlkState();
  if (!st.open) return;
  uint8_t fresh[kIndexHeaderSize];
  if (BlkReadB(0, fresh, sizeof fresh)) std::memcpy(st.header.bytes, fresh, sizeof fresh);
  Blk_Flush_All();
}

int32_t Blk_Get_Tree_Root(int tree) { return BlkState().header.I32(TIndexHeader::kTreeRoot + 4 * TreeIndex(tree)); }
void Blk_Set_Tree_Root(int tree, int32_t block) {
  BlkState().header.SetI32(TIndexHeader::kTreeRoot + 4 * TreeIndex(tree), block);
}
int32_t Blk_Get_Key_Count(int tree) { return BlkState().header.I32(TIndexHeader::kKeyCount + 4 * TreeIndex(tree)); }
void Blk_Set_Key_Count(int tree, int32_t count) {
  BlkState().header.SetI32(TIndexHeader::kKeyCount + 4 * TreeIndex(tree), count);
}

void Blk_Bump_Tree_Change(int tree) {
  auto& st = BlkState();
  const int off = TIndexHeader::kTreeChange + 4 * TreeIndex(tree);
  st.header.SetI32(off, st.header.I32(off) + 1);
  if (st.shared && st.writing)
    BlkWriteB(TIndexHeader::kTreeChange, st.header.bytes + TIndexHeader::kTreeChange, TIndexHeader::kTreeChangeBytes);
}

int32_t Blk_Get_Tree_Change(int tree) {
  auto& st = BlkState();
  if (st.shared && st.open) {
    uint8_t counters[TIndexHeader::kTreeChangeBytes];
    if (BlkReadB(TIndexHeader::kTreeChange, counters, sizeof counters))
      std::memcpy(st.header.bytes + TIndexHeader::kTreeChange, counters, sizeof counters);
  }
  return st.header.I32(TIndexHeader::kTreeChange + 4 * TreeIndex(tree));
}

int64_t Blk_File_Size(char letter) {
  auto& st = BlkState();
  switch (letter) {
    case 'A': return int64_t{st.next_block} * TBlockAddress::kSize;
    case 'B': {
      int64_t size = 0;
      if (st.ixb && st.ixb->Size(&size) == plat::kFsOk) return std::max(size, st.end_units * kBlkUnit);
      return st.end_units * kBlkUnit;
    }
    case 'C': return st.companion.record_count ? st.companion.record_count() * 612 : 0;
  }
  return 0;
}

int64_t Blk_Block_Limit() {
  auto& st = BlkState();
  if (!BlkPacked(st)) return int64_t{st.next_block} + 1;
  return std::max<int64_t>(Blk_File_Size('B') - kIndexHeaderSize, 0) / 3 + 1;
}

int32_t Blk_Cache_Bytes() {
  auto& st = BlkState();
  return st.cache ? static_cast<int32_t>(st.cache->CachedBytes()) : 0;
}

}  // namespace kelm
