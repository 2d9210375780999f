// The block store: the word index of one index folder, kept as numbered blocks
// of 1..2172 bytes in KELM.IXA (address entries) and KELM.IXB (header and block
// space), with a 150-slot cache, exact-size free lists, an update phase marked in
// the header, and the sharing rules between one updater and many readers.
//
// One store is open per engine instance. Every operation reports failures
// through Err_Report and returns; callers test Err_Flag() after each step.
// Corrupt bytes read from the files give error 2029.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/index/store/companion_file.h"
#include "engine/index/store/index_header.h"
#include "engine/index/store/open_modes.h"

namespace kelm {

constexpr int kBlkCacheSlots = 150;
constexpr int kBlkLargeCacheSlots = 2000;  // once, for the rebuild's reload
constexpr int kBlkLockRetries = 36;
constexpr int kBlkLockWaitMs = 18;

// The detail of 2008: what mends the index.
constexpr char kReindexMendsText[] = "REINDEX rebuilds it";

// Settings the database open gives the store before Blk_Open_Files. (Other
// versions of the index are accepted by KELM_Multiplex code 2, an engine setting.)
void Blk_Set_Shared(bool shared);               // the index configuration's "Concurrent Set"
bool Blk_Is_Shared();
void Blk_Request_Large_Cache();                 // the next open gets 2000 slots
// The next open, when it is a reader's, denies other writers while it holds
// the files (where none writes them now), so that nothing changes or cuts them
// under its reads: a walk over the whole index (the check before an update).
// false withdraws a request that no open took.
void Blk_Request_Writers_Denied(bool deny);
// Whether no other open can write or cut the files while this one holds them
// (it writes them, or it is a reader that denies writers).
bool Blk_Writers_Denied();
// The document table registers its flush and count (companion_file.h).
void Blk_Set_Companion(const BlkCompanionFile& companion);
// The error code of a failed file operation ('O'pen, 'R'ead, 'W'rite, 'C'lose,
// 'I' seek, 'F'lush; 2009 otherwise), shared by every index file.
int16_t Blk_Io_Error_Code(char op);
// Index bytes that contradict each other: error 2029 with `detail`. A reader
// of a shared index that another process updates right now may have met
// blocks half way through a change: there the index is busy (649, and the
// find is tried again), not damaged.
void Blk_Report_Corrupt(const std::string& detail);
// A read of a shared index met a state that can no longer be read (its update
// committed or was rolled back meanwhile): error 649, and the index is busy.
void Blk_Report_State_Changed();

// Index-busy flag: set when a lock or a changing tree could not be waited out.
bool Blk_Index_Busy();
void Blk_Set_Index_Busy(bool busy);

void Blk_Create_Files(std::string_view base);
void Blk_Open_Files(std::string_view base, bool for_update, int16_t share_mode);
void Blk_Close_Files();
void Blk_Reopen_Files();
bool Blk_Is_Open();

// Blocks. Pointers stay valid until the block is evicted, resized or freed; a
// failed call returns nullptr (and length 0).
uint8_t* Blk_Read_Block(int32_t block, int16_t& length);
uint8_t* Blk_New_Block(int16_t length, int32_t& block);
uint8_t* Blk_Write_Block(int32_t block, int16_t new_length);
void Blk_Mark_Dirty(int32_t block);
void Blk_Free_Block(int32_t block);
// Moves on whenever a cached block's bytes may change in any open (a block
// loaded or made, handed out for writing, marked changed): bytes looked over
// while it stood still are still the bytes a read of that block gives.
uint64_t Blk_Bytes_Epoch();
void Blk_Demote_Block(int32_t block);
void Blk_Write_Through(int32_t block);
void Blk_Lock_Block(int32_t block);
void Blk_Unlock_Block(int32_t block);

// Blocks straight from views of the files as they are now, for walks on
// other threads: made on the store's thread, read while the store does
// nothing else. Blocks this open has created, changed or freed are not given
// (the files may not hold them yet); the others are what the store gives.
// Not ready where blocks cannot be given so (a shared or packed index, files
// without views).
class BlkSnapshot {
 public:
  BlkSnapshot();
  ~BlkSnapshot();
  BlkSnapshot(BlkSnapshot&&) noexcept;
  BlkSnapshot& operator=(BlkSnapshot&&) noexcept;
  bool Ready() const { return ixb_ != nullptr; }
  // Block n's bytes as Blk_Read_Block gives them; false where it would fail
  // (or the views do not hold them). Nothing is reported.
  bool Read(int32_t n, const uint8_t*& bytes, int16_t& length) const;
  // Keeps its own copy of which blocks the open changed so far, so that the
  // store may go on changing blocks on its thread while others read through
  // this snapshot (none of the blocks it changes from now on may be read).
  void Keep_Changed_Copy();

 private:
  friend BlkSnapshot Blk_Snapshot();
  struct Views;
  std::unique_ptr<Views> views_;
  const uint8_t* ixa_ = nullptr;
  const uint8_t* ixb_ = nullptr;
  int64_t ixa_size_ = 0;
  int64_t end_ = 0;  // where block space ends: the file, as the store knows it
  const std::vector<bool>* changed_ = nullptr;  // blocks the open changed: not given
};
BlkSnapshot Blk_Snapshot();
// What a Blk_Read_Block of the block does to the cache (the slot it takes,
// the recency, the memo, the writes of what it evicts), without reading it:
// a walk that knows a block's bytes already keeps the cache, and so every
// later write, as the read would. The bytes are read when asked for.
void Blk_Touch_Block(int32_t block);

// Update phase.
void Blk_Begin_Update();
void Blk_End_Update();
void Blk_Flush_All();
// An update phase that failed after changing blocks: the header's update mark
// is written and no later end of a phase clears it while the files stay open,
// so the next open reports the index incomplete.
void Blk_Mark_Update_Failed();
bool Blk_Update_Failed();
void Blk_Write_Header();
void Blk_Reload_Header();
bool Blk_Writing_Allowed();

// The header in memory (read and written directly by the database code).
TIndexHeader& Blk_Header();
int32_t Blk_Get_Tree_Root(int tree);
void Blk_Set_Tree_Root(int tree, int32_t block);
int32_t Blk_Get_Key_Count(int tree);
void Blk_Set_Key_Count(int tree, int32_t count);
void Blk_Bump_Tree_Change(int tree);
int32_t Blk_Get_Tree_Change(int tree);

int64_t Blk_File_Size(char letter);
// The most blocks the open files can hold, which bounds walks over link
// cycles: the address entries; in a packed index (no address entries) one
// block for every 3 bytes of block space, each at least a length and a byte.
int64_t Blk_Block_Limit();
int32_t Blk_Cache_Bytes();

}  // namespace kelm
