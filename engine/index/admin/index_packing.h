// OPTIMIZE CD [COMPRESS]: a rebuilt index packed for read-only use. Every
// block is laid out one after another in a new block file and named by its
// byte position there, the address file keeps only its entry 0, and the
// document records lose their word signature; with COMPRESS the blocks of
// each page class are also Huffman-coded with the class's own profile.
//
// Packed block file (KELM.IXB of a packed index):
//   0     the 3327 header bytes (packed byte 355 = 1, compressed byte 356,
//         the class entries at 357 as byte positions)
//   3327  2 bytes 0 (nothing reads them)
//   then block n of the rebuilt index at position
//         3327 + 2n + (stored lengths of blocks 1 .. n - 1):
//         int16 length (a coded block: its bit count), the stored bytes
//   with COMPRESS last the three profile blocks (classes 1, 2, 3; 1026 bytes,
//   stored plain).
//
// The packed files are made beside the rebuilt ones (KELM.IX2, KELM.IC2 and
// the 6-byte address file KELM.IA2) and synced; then the marker KELMCD.RDY is
// written and each one is renamed over its KELM.* file. An interruption
// before the marker leaves the rebuilt index (the leftovers go at the next
// packing); one after it is finished by the next open (Rbld_Recover_Packing).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/core/strings/short_string.h"
#include "engine/index/store/index_install.h"  // Rbld_Recover_Packing
#include "engine/index/store/page_compression.h"

namespace kelm {

// Where the rebuild's reload put each kind of block (block numbers of a
// rebuilt index; a range is empty when first > last). The reload makes them
// in this order, so the ranges follow one another from block 1.
struct TRebuildLayout {
  int32_t chains_first = 1, chains_last = 0;  // page class 1: occurrence chains
  int32_t words_first = 1, words_last = 0;    // class 2: pages of tree 1
  int32_t names_first = 1, names_last = 0;    // class 2: pages of tree 2
  int32_t tags_first = 1, tags_last = 0;      // class 3: tag blocks
  int16_t update_count = 0;                   // the header's, when the reload ended
};

// Packs the rebuilt index of the folder (ending in "\"), built with that
// layout; with compress its blocks are coded too. Reports what stops it; the
// rebuilt index then stays as it is.
void Rbld_Cd_Optimize(const ShortString& folder, const TRebuildLayout& layout, bool compress);

// The positions of the packed blocks: block n at 3327 + 2n + the stored
// lengths of the blocks before it. Add the stored length of each block from
// block 1 on; false once a position would pass what a block number holds.
class TPackedPositions {
 public:
  static constexpr int64_t kFirst = 3327 + 2;  // block 1
  bool Add(int32_t stored_length);
  // Block n (1 .. count()); 0 outside.
  int32_t Of(int64_t block) const {
    return block >= 1 && block <= count() ? positions_[static_cast<size_t>(block - 1)] : 0;
  }
  int64_t count() const { return static_cast<int64_t>(positions_.size()); }
  // Where the next block goes (the packed file's size once all are added).
  int64_t end() const { return next_; }
  void Reserve(size_t n) { positions_.reserve(n); }

 private:
  std::vector<int32_t> positions_;
  int64_t next_ = kFirst;
};

// One class's profile (a 1026-byte decode tree) and code from the counts of
// the blocks first .. last, each taken through page (the block's bytes as
// they will be coded, nullptr after a reported error), with the block cache
// flushed before and after. nullptr after an error.
using TPackedPage = std::function<const uint8_t*(int32_t block, int16_t& length)>;
THuffCodeTable* Rbld_Build_Profiles(int page_class, int32_t first, int32_t last, const TPackedPage& page,
                                    uint8_t* profile);

}  // namespace kelm
