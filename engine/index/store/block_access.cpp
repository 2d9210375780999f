// Blocks through the cache: reading (plain, packed and compressed files),
// creating, resizing, freeing, and writing back with exact-size space reuse.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/store/block_store.h"
#include "engine/index/store/block_store_state.h"
#include "engine/index/store/index_snapshot.h"
#include "engine/index/store/page_compression.h"
#include "platform/fs/file_view.h"

namespace kelm {

namespace {

BlockCache& Cache() {
  auto& st = BlkState();
  if (!st.cache) Err_Internal("HwBlkMan-00");  // no store open
  return *st.cache;
}

std::atomic<uint64_t> g_bytes_epoch{1};
void Bytes_May_Change() { g_bytes_epoch.fetch_add(1, std::memory_order_relaxed); }

uint8_t* NewBuffer(int length) {
  Bytes_May_Change();
  return new uint8_t[Blk_Round_Size(length)]();
}

// A free slot, evicting the least recently used one while none is left.
int TakeSlot() {
  BlockCache& cache = Cache();
  for (;;) {
    if (const int s = cache.TakeFree()) return s;
    const int victim = cache.LeastRecent();
    cache.UnlinkBucket(victim);
    if (cache[victim].block) {
      BlkWriteSlot(victim);
      cache.ClearMemoOf(cache[victim].block);
    }
    cache.Release(victim);
    cache.MakeMostRecent(victim);
  }
}

int UnitsOf(int length) { return Blk_Round_Size(length) / kBlkUnit; }

// Where a block's space may lie: after the header, inside the file.
bool SpaceInsideFile(const BlockStoreState& st, int64_t address, int length) {
  const int64_t pos = BlkBytePosition(st, address);
  if (pos < kIndexHeaderSlot) return false;
  // A reader of a shared index sees the file grow; a short read catches the rest.
  if (st.shared && BlkReadersMode(st)) return true;
  return pos + Blk_Round_Size(length) <= st.end_units * kBlkUnit;
}

// The page class of a packed block number in a compressed index (0 = plain).
int CodedClass(const BlockStoreState& st, int32_t n) {
  if (st.header.bytes[TIndexHeader::kCompressed] != 1) return 0;
  for (int c = 1; c <= 3; ++c)
    if (st.header.ClassFirst(c) <= n && n <= st.header.ClassLast(c) && st.header.ClassFirst(c) > 0) return c;
  return 0;
}

// Reads a packed block (int16 length or bit count, then the bytes) into out.
bool ReadPacked(int32_t n, uint8_t* out, int16_t& length) {
  auto& st = BlkState();
  uint8_t prefix[2];
  if (!BlkReadB(n, prefix, 2)) return false;
  const int value = LoadLeI16(prefix);
  const int page_class = CodedClass(st, n);
  if (page_class == 0) {
    if (value < 1 || value > kBlkMaxLength) {
      BlkCorrupt(n, "packed length out of range");
      return false;
    }
    length = static_cast<int16_t>(value);
    return BlkReadB(int64_t{n} + 2, out, value);
  }
  if (value < 1 || (value - 1) / 8 + 1 > kHuffMaxCoded) {
    BlkCorrupt(n, "coded length out of range");
    return false;
  }
  uint8_t coded[kHuffMaxCoded];
  if (!BlkReadB(int64_t{n} + 2, coded, (value - 1) / 8 + 1)) return false;
  // The profile is a plain block; one inside a coded range would recurse.
  const int32_t profile = st.header.ClassProfile(page_class);
  if (profile < 1 || CodedClass(st, profile) != 0) {
    BlkCorrupt(n, "profile block inside a coded range");
    return false;
  }
  int16_t profile_length = 0;
  const uint8_t* p = Blk_Read_Block(profile, profile_length);
  if (!p) return false;
  return Huff_Decode_Page(p, profile_length, coded, value, page_class, out, length);
}

// Reads address entry n and the block's bytes; a reader of a shared index holds
// the entry meanwhile, so the updater cannot rewrite the block under it (one
// that keeps writers out, or reads the fixed state before an update, needs
// no hold).
bool ReadPlain(int32_t n, uint8_t* out, int16_t& length, uint32_t& address) {
  auto& st = BlkState();
  const bool hold = st.shared && BlkReadersMode(st) && !st.writers_denied && !Snap_Fixed();
  if (hold && !BlkHoldEntry(n)) return false;
  TBlockAddress entry;
  bool ok = BlkReadEntry(n, entry);
  if (ok && (entry.length < 1 || entry.length > kBlkMaxLength)) {
    BlkCorrupt(n, entry.length == 0 ? "block number is free" : "length out of range");
    ok = false;
  } else if (ok && !SpaceInsideFile(st, entry.address, entry.length)) {
    BlkCorrupt(n, "address outside the file");
    ok = false;
  }
  if (ok) ok = BlkReadB(BlkBytePosition(st, entry.address), out, Blk_Round_Size(entry.length));
  if (hold) BlkReleaseEntry(n);
  if (!ok) return false;
  length = entry.length;
  address = static_cast<uint32_t>(entry.address);
  return true;
}

// Block n may differ from the files from now on.
void MarkChanged(int32_t n) {
  auto& changed = BlkState().changed_since_open;
  if (n < 0) return;
  if (static_cast<size_t>(n) >= changed.size()) changed.resize(static_cast<size_t>(n) + 1 + changed.size() / 2);
  changed[static_cast<size_t>(n)] = true;
}

// Puts block n's bytes and where they lie into slot t.
void FillSlot(TCacheSlot& t, int32_t n, const uint8_t* data, int16_t length, uint32_t address) {
  t.block = n;
  t.address = address;
  t.length = t.alloc_length = length;
  // The bytes read, then zeros to the rounded size, as a cleared buffer
  // written over would hold: each byte written once.
  Bytes_May_Change();
  const int size = Blk_Round_Size(length);
  t.buffer = new uint8_t[size];
  std::memcpy(t.buffer, data, length);
  std::memset(t.buffer + length, 0, static_cast<size_t>(size - length));
}

bool ReadBlockBytes(int32_t n, uint8_t* data, int16_t& length, uint32_t& address) {
  auto& st = BlkState();
  return BlkPacked(st) ? ReadPacked(n, data, length) : ReadPlain(n, data, length, address);
}

int LoadBlock(int32_t n) {
  uint8_t data[kBlkMaxLength];
  int16_t length = 0;
  uint32_t address = 0;
  if (!ReadBlockBytes(n, data, length, address)) return 0;
  BlockCache& cache = Cache();
  const int s = TakeSlot();
  FillSlot(cache[s], n, data, length, address);
  cache.LinkBucket(s);
  return s;
}

// A slot a touch took holds no bytes yet: they are read now, as the touch's
// read would have read them (nothing changed the block since).
bool LoadTouched(int s) {
  TCacheSlot& t = Cache()[s];
  if (t.buffer) return true;
  uint8_t data[kBlkMaxLength];
  int16_t length = 0;
  uint32_t address = 0;
  if (!ReadBlockBytes(t.block, data, length, address)) return false;
  FillSlot(t, t.block, data, length, address);
  return true;
}

// Takes the head of free-space class k: its first 6 bytes are {next, 0x1234}.
bool PopFreeSpace(int k, int64_t& address) {
  auto& st = BlkState();
  TIndexHeader& h = st.header;
  const int32_t head = h.FreeHead(k);
  uint8_t link[6];
  if (!SpaceInsideFile(st, head, k * kBlkUnit)) {
    BlkCorrupt(0, "free-space list leaves the file");
    return false;
  }
  int32_t next = 0;
  if (!st.free_links || !st.free_links->Take(head, next)) {
    if (!BlkReadB(BlkBytePosition(st, head), link, sizeof link)) return false;
    next = LoadLe16(link + 4) == kFreeSpaceMark ? LoadLeI32(link) : head;  // a bad mark fails below
  }
  if (next == head || (next != 0 && !SpaceInsideFile(st, next, k * kBlkUnit))) {
    BlkCorrupt(0, "bad free-space link");
    return false;
  }
  h.SetFree(k, next, std::max(h.FreeCount(k) - 1, 0));
  address = head;
  return true;
}

bool WriteLink(int64_t address, int32_t next) {
  auto& st = BlkState();
  uint8_t link[6];
  StoreLe32(link, next);
  StoreLe16(link + 4, kFreeSpaceMark);
  const bool ok = BlkWriteB(BlkBytePosition(st, address), link, sizeof link);
  if (st.free_links) {
    if (ok)
      st.free_links->Wrote(address, next);
    else
      st.free_links->Forget(address);
  }
  return ok;
}

}  // namespace

void BlkWriteSlot(int s) {
  auto& st = BlkState();
  TCacheSlot& t = Cache()[s];
  const int32_t n = t.block;
  if (!t.buffer) {  // touched, never read: nothing to write
    t.changed = t.entry_changed = 0;
    return;
  }
  if (!st.writing) {
    if (t.locked) BlkUnlockEntry(n);
    t.changed = t.entry_changed = t.locked = 0;
    return;
  }
  if (st.shared && !t.locked) {
    if (!BlkLockEntry(n)) return;
    t.locked = 1;
  }
  TIndexHeader& h = st.header;
  // A block whose rounded size changed leaves its space for its class list;
  // the link is written into that space only after the new entry is.
  int64_t old_address = 0;
  int32_t old_next = 0;
  if (t.address != 0 && Blk_Round_Size(t.alloc_length) != Blk_Round_Size(t.length)) {
    const int k = UnitsOf(t.alloc_length);
    old_address = t.address;
    old_next = h.FreeHead(k);
    h.SetFree(k, static_cast<int32_t>(old_address), h.FreeCount(k) + 1);
    t.address = 0;
    t.entry_changed = 1;
    t.alloc_length = t.length;
  }
  bool ok = true;
  if (t.address == 0) {
    const int k = UnitsOf(t.length);
    int64_t address = 0;
    if (h.FreeHead(k) != 0) {
      ok = PopFreeSpace(k, address);
    } else {
      address = st.end_units;
      st.end_units += k;
    }
    t.address = static_cast<uint32_t>(address);
    t.entry_changed = 1;
  }
  if (ok && t.changed) {
    const int rounded = Blk_Round_Size(t.length);
    if (rounded <= 0) Err_Internal("HwBlkMan-103");
    ok = BlkWriteB(BlkBytePosition(st, t.address), t.buffer, rounded);
  }
  if (ok && t.entry_changed) ok = BlkWriteEntry(n, {static_cast<int32_t>(t.address), t.length});
  if (t.locked) BlkUnlockEntry(n);
  if (ok && old_address != 0) {
    if (st.shared) BlkWait(0);  // let a reader that took the old address a moment ago finish
    WriteLink(old_address, old_next);
  }
  t.alloc_length = t.length;
  t.changed = t.entry_changed = t.locked = 0;
}

void BlkWriteAll(bool release) {
  auto& st = BlkState();
  BlockCache& cache = Cache();
  for (int s = 1; s <= cache.slots(); ++s)
    if (cache[s].block) BlkWriteSlot(s);
  if (release) cache.Reset();
  cache.ClearMemo();
  (void)st;
}

uint8_t* Blk_Read_Block(int32_t block, int16_t& length) {
  BlockCache& cache = Cache();
  if (block != 0 && cache.memo_block == block) {
    if (!cache.memo_pointer) {
      // Touched last: its bytes now, the recency as the memo leaves it.
      const int s = cache.Find(block);
      length = 0;
      if (!s) Err_Internal("HwBlkMan-09");
      if (!LoadTouched(s)) return nullptr;
      cache.memo_pointer = cache[s].buffer;
      cache.memo_length = cache[s].length;
    }
    length = cache.memo_length;
    return cache.memo_pointer;
  }
  length = 0;
  if (block < 1) Err_Internal("HwBlkMan-03");
  int s = cache.Find(block);
  if (s && !LoadTouched(s)) return nullptr;
  if (!s) s = LoadBlock(block);
  if (!s) return nullptr;
  cache.MakeMostRecent(s);
  cache.memo_block = block;
  cache.memo_pointer = cache[s].buffer;
  cache.memo_length = cache[s].length;
  length = cache[s].length;
  return cache[s].buffer;
}

uint8_t* Blk_New_Block(int16_t length, int32_t& block) {
  auto& st = BlkState();
  BlockCache& cache = Cache();
  block = 0;
  if (length > kBlkMaxLength || length < 1) Err_Internal("HwBlkMan-04");
  // Last freed, first reused; else the next number after the end of .IXA.
  int32_t n;
  if (st.free_head != 0) {
    n = st.free_head;
    TBlockAddress entry;
    if (!BlkReadEntry(n, entry)) return nullptr;
    if (entry.length != 0 || entry.address < 0 || entry.address >= st.next_block || entry.address == n) {
      BlkCorrupt(n, "bad free-number chain");
      return nullptr;
    }
    st.free_head = entry.address;
  } else {
    n = st.next_block++;
  }
  const int s = TakeSlot();
  TCacheSlot& t = cache[s];
  t.block = n;
  t.length = t.alloc_length = length;
  t.address = 0;
  t.buffer = NewBuffer(length);
  t.changed = t.entry_changed = 1;
  cache.LinkBucket(s);
  cache.MakeMostRecent(s);
  block = n;
  MarkChanged(n);
  return t.buffer;
}

uint8_t* Blk_Write_Block(int32_t block, int16_t new_length) {
  BlockCache& cache = Cache();
  if (new_length > kBlkMaxLength || new_length < 1) Err_Internal("HwBlkMan-06");
  int16_t old_length = 0;
  Blk_Read_Block(block, old_length);
  const int s = cache.Find(block);
  if (!s) {
    if (Err_Flag()) return nullptr;  // the read reported why
    Err_Internal("HwBlkMan-07");
  }
  TCacheSlot& t = cache[s];
  cache.MakeMostRecent(s);
  t.changed = t.entry_changed = 1;
  MarkChanged(block);
  Bytes_May_Change();  // the caller writes the bytes after this
  if (Blk_Round_Size(new_length) != Blk_Round_Size(t.length)) {
    uint8_t* buffer = NewBuffer(new_length);
    std::memcpy(buffer, t.buffer, std::min(t.length, new_length));
    delete[] t.buffer;
    t.buffer = buffer;
  } else if (new_length < t.length) {
    // Bytes beyond the length in the last unit are written too: keep them 0.
    std::memset(t.buffer + new_length, 0, t.length - new_length);
  }
  t.length = new_length;
  cache.memo_block = block;
  cache.memo_pointer = t.buffer;
  cache.memo_length = new_length;
  return t.buffer;
}

void Blk_Mark_Dirty(int32_t block) {
  BlockCache& cache = Cache();
  cache.ClearMemoOf(block);
  const int s = block > 0 ? cache.Find(block) : 0;
  if (!s) Err_Internal("HwBlkMan-05");
  if (!LoadTouched(s)) return;
  cache.MakeMostRecent(s);
  cache[s].changed = 1;
  MarkChanged(block);
  Bytes_May_Change();
}

uint64_t Blk_Bytes_Epoch() { return g_bytes_epoch.load(std::memory_order_relaxed); }

void Blk_Free_Block(int32_t block) {
  auto& st = BlkState();
  BlockCache& cache = Cache();
  if (block < 1) Err_Internal("HwBlkMan-03");
  int64_t address = 0;
  int length = 0;
  bool locked = false;
  const int found = cache.Find(block);
  if (found && !LoadTouched(found)) return;
  MarkChanged(block);
  if (const int s = found) {
    address = cache[s].address;
    length = cache[s].alloc_length;
    locked = cache[s].locked;
    cache.MakeLeastRecent(s);
    cache.UnlinkBucket(s);
    cache.Release(s);
  } else {
    TBlockAddress entry;
    if (!BlkReadEntry(block, entry)) return;
    if (entry.length < 1 || entry.length > kBlkMaxLength) {
      BlkCorrupt(block, entry.length == 0 ? "freeing a free block" : "length out of range");
      return;
    }
    if (entry.address != 0 && !SpaceInsideFile(st, entry.address, entry.length)) {
      BlkCorrupt(block, "address outside the file");
      return;
    }
    address = entry.address;
    length = entry.length;
  }
  cache.ClearMemoOf(block);
  // Readers of a shared index must not see the entry half way.
  if (st.shared && !locked && !BlkLockEntry(block)) return;
  const bool ok = BlkWriteEntry(block, {st.free_head, 0});
  if (st.shared) BlkUnlockEntry(block);
  if (!ok) return;
  st.free_head = block;
  if (address != 0) {
    TIndexHeader& h = st.header;
    const int k = UnitsOf(length);
    if (WriteLink(address, h.FreeHead(k))) h.SetFree(k, static_cast<int32_t>(address), h.FreeCount(k) + 1);
  }
}

struct BlkSnapshot::Views {
  plat::FileView a, b;
  std::vector<bool> changed;  // Keep_Changed_Copy's
};
BlkSnapshot::BlkSnapshot() = default;
BlkSnapshot::~BlkSnapshot() = default;
BlkSnapshot::BlkSnapshot(BlkSnapshot&&) noexcept = default;
BlkSnapshot& BlkSnapshot::operator=(BlkSnapshot&&) noexcept = default;

BlkSnapshot Blk_Snapshot() {
  auto& st = BlkState();
  BlkSnapshot snap;
  if (!st.open || st.shared || BlkPacked(st) || st.header.I16(TIndexHeader::kVersion) < kIndexVersion || !st.ixa ||
      !st.ixb)
    return snap;
  try {
    snap.views_ = std::make_unique<BlkSnapshot::Views>();
  } catch (const std::bad_alloc&) {
    return snap;
  }
  if (st.ixa->Map_Whole(snap.views_->a) != 0 || st.ixb->Map_Whole(snap.views_->b) != 0 || !snap.views_->a.data() ||
      !snap.views_->b.data())
    return BlkSnapshot();
  snap.ixa_ = snap.views_->a.data();
  snap.ixa_size_ = snap.views_->a.size();
  snap.ixb_ = snap.views_->b.data();
  snap.end_ = std::min(snap.views_->b.size(), st.end_units * kBlkUnit);
  snap.changed_ = &st.changed_since_open;
  return snap;
}

void BlkSnapshot::Keep_Changed_Copy() {
  if (!views_ || changed_ == &views_->changed) return;
  views_->changed = *changed_;
  changed_ = &views_->changed;
}

// As ReadPlain checks the entry and reads the block's space.
bool BlkSnapshot::Read(int32_t n, const uint8_t*& bytes, int16_t& length) const {
  if (!ixb_ || n < 0 || int64_t{n} * TBlockAddress::kSize + TBlockAddress::kSize > ixa_size_) return false;
  if (static_cast<size_t>(n) < changed_->size() && (*changed_)[static_cast<size_t>(n)]) return false;
  const TBlockAddress entry = TBlockAddress::Decode(ixa_ + int64_t{n} * TBlockAddress::kSize);
  views_->a.Note_Read(int64_t{n} * TBlockAddress::kSize, TBlockAddress::kSize);
  if (entry.length < 1 || entry.length > kBlkMaxLength) return false;
  const int64_t pos = int64_t{entry.address} * kBlkUnit;
  if (pos < kIndexHeaderSlot || pos + Blk_Round_Size(entry.length) > end_) return false;
  views_->b.Note_Read(pos, entry.length);
  bytes = ixb_ + pos;
  length = entry.length;
  return true;
}

void Blk_Touch_Block(int32_t block) {
  BlockCache& cache = Cache();
  if (block < 1) Err_Internal("HwBlkMan-03");
  if (cache.memo_block == block) return;  // as a read served by the memo
  int s = cache.Find(block);
  if (!s) {
    s = TakeSlot();
    cache[s].block = block;  // no buffer: its bytes come when read
    cache.LinkBucket(s);
  }
  cache.MakeMostRecent(s);
  cache.memo_block = block;
  cache.memo_pointer = cache[s].buffer;
  cache.memo_length = cache[s].length;
}

void Blk_Demote_Block(int32_t block) {
  BlockCache& cache = Cache();
  if (const int s = block > 0 ? cache.Find(block) : 0) cache.MakeLeastRecent(s);
}

void Blk_Write_Through(int32_t block) {
  auto& st = BlkState();
  if (!st.shared || !st.writing) return;
  BlockCache& cache = Cache();
  const int s = block > 0 ? cache.Find(block) : 0;
  if (!s) Err_Internal("HwBlkMan-08");
  BlkWriteSlot(s);
  cache.ClearMemoOf(block);
}

void Blk_Lock_Block(int32_t block) {
  auto& st = BlkState();
  if (!st.shared || block == 0) return;
  BlockCache& cache = Cache();
  int16_t length = 0;
  Blk_Read_Block(block, length);
  const int s = cache.Find(block);
  if (!s) {
    if (Err_Flag()) return;
    Err_Internal("HwBlkMan-21");
  }
  if (!cache[s].locked && BlkLockEntry(block)) cache[s].locked = 1;
}

void Blk_Unlock_Block(int32_t block) {
  auto& st = BlkState();
  if (!st.shared || block == 0) return;
  BlockCache& cache = Cache();
  const int s = cache.Find(block);
  if (s && cache[s].locked) {
    BlkUnlockEntry(block);
    cache[s].locked = 0;
  }
}

}  // namespace kelm
