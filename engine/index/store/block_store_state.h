// Internal to the block store: the per-instance state of the open store and the
// helpers its files share. Not for other modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/store/address_mirror.h"
#include "engine/index/store/block_cache.h"
#include "engine/index/store/companion_file.h"
#include "engine/index/store/free_space_memo.h"
#include "engine/index/store/index_file.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/open_modes.h"

namespace kelm {

struct BlockStoreState {
  std::string base;  // "<folder>KELM"; the files are base + ".IXA" / ".IXB"
  int16_t share_mode = kShareReaders;
  bool open = false;
  bool for_update = false;
  bool writing = false;  // writing allowed (an update phase)
  bool shared = false;   // "Concurrent Set"
  bool large_cache_requested = false;
  bool deny_writers_requested = false;
  bool readers_deny_writers = false;  // this reader open tries to deny other writers
  bool writers_denied = false;        // and both block files did
  bool index_busy = false;
  bool update_failed = false;  // the header's update mark stays until the files close
  int32_t free_head = 0;             // entry 0: head of the free-number chain
  int16_t entry_update_count = 0;    // entry 0: update count
  int32_t next_block = 1;            // number of entries of .IXA
  int64_t end_units = 0;             // end of .IXB in units
  TIndexHeader header;
  // Resources owned by the store between open and close (plain handles, so
  // the state stays copyable; a copy never closes them).
  IndexFile* ixa = nullptr;
  IndexFile* ixb = nullptr;
  BlockCache* cache = nullptr;
  // Only while no other open may write the files (update and exclusive modes).
  AddressMirror* mirror = nullptr;
  FreeSpaceMemo* free_links = nullptr;
  BlkCompanionFile companion;
  // Blocks this open created, changed or freed: the files may not hold them
  // as the store does (a snapshot does not give them).
  std::vector<bool> changed_since_open;
};

BlockStoreState& BlkState();

// Byte position of an address of .IXB: units, unless the index is packed or of
// an older version (byte positions).
int64_t BlkBytePosition(const BlockStoreState& st, int64_t address);
bool BlkPacked(const BlockStoreState& st);
bool BlkReadersMode(const BlockStoreState& st);

// Reports an I/O result (non-zero) by the failure table; pos < 0: no position.
void BlkReportIo(char file, char op, int rc, int64_t pos);

// Waits between retries on the engine's clock.
void BlkWait(uint32_t ms);

// Transfers with the result check. False after reporting.
bool BlkReadB(int64_t pos, void* buf, size_t count);
bool BlkWriteB(int64_t pos, const void* buf, size_t count);
bool BlkReadEntry(int32_t n, TBlockAddress& entry);
bool BlkWriteEntry(int32_t n, const TBlockAddress& entry);
bool BlkWriteEntry0();

// Entry locks of a shared index: the updater's exclusive lock, and a reader's
// shared hold over the reading of an entry and its block's bytes.
bool BlkLockEntry(int32_t n);
void BlkUnlockEntry(int32_t n);
bool BlkHoldEntry(int32_t n);
void BlkReleaseEntry(int32_t n);

// Cache maintenance of the store (block_access.cpp).
void BlkWriteSlot(int s);
void BlkWriteAll(bool release);
void BlkInitCache();

// Corrupt bytes from the files: error 2029.
void BlkCorrupt(int32_t block, const char* what);

}  // namespace kelm
