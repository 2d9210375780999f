/*
 * Keeps variable runs of fixed-size records in linked blocks, each with a six-byte header of entry
 * count and next link. Storing, reading and freeing all walk the links through ReadTagBlock, which
 * reports a bad count or link before it is used. A cycle of well-formed blocks would pass that
 * check, so each walk also stops once its steps exceed BlockLimit. The caller owns the head
 * number, and 0 means an empty chain.
 */
#include "engine/index/chains/tag_chain.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/error.h"
#include "engine/index/store/block_store.h"
#include "platform/byte_order.h"

namespace kelm {
namespace {

int64_t BlockLimit() { return Blk_Block_Limit(); }

void Corrupt(int32_t block, const char* why) {
  Blk_Report_Corrupt("(tag block " + std::to_string(block) + ": " + why + ")");
}

// A tag block read and checked: entries and link, nullptr after an error.
const uint8_t* ReadTagBlock(int32_t block, int16_t& entries, int32_t& next) {
  int16_t length = 0;
  const uint8_t* p = Blk_Read_Block(block, length);
  if (!p) return nullptr;
  if (length < 6) return Corrupt(block, "too short"), nullptr;
  entries = LoadLeI16(p);
  next = LoadLeI32(p + 2);
  // A full block of 90 records of 24 bytes needs 6 + 2160 = 2166 bytes. A length above the need
  // passes, as only a shorter block would let a copy run past its end.
  if (entries < 0 || entries > kTagsPerBlock || 6 + entries * kDocTagSize > length || next < 0)
    return Corrupt(block, "bad entry count or link"), nullptr;
  return p;
}

}  // namespace

void Tag_Store_Chain(int32_t& tag_head, const uint8_t* tags, int32_t count) {
  // The last block of an existing chain: new blocks go after it.
  int32_t last = 0;
  if (tag_head > 0 && count > 0) {
    const int64_t limit = BlockLimit();
    int32_t b = tag_head;
    for (int64_t seen = 0;; ++seen) {
      if (seen > limit) return Corrupt(b, "link cycle");
      int16_t entries;
      int32_t next;
      if (!ReadTagBlock(b, entries, next)) return;
      if (next == 0) break;
      b = next;
    }
    last = b;
  }
  for (int32_t done = 0; done < count;) {
    // With count 200 the passes take 90, 90 and 20 records, in blocks of 2166, 2166 and 486 bytes.
    const int32_t take = std::min<int32_t>(kTagsPerBlock, count - done);
    const int16_t length = static_cast<int16_t>(6 + take * kDocTagSize);
    if (length > kTagBlockMaxLength) Err_Internal("HwIndex-703/" + std::to_string(length));
    int32_t block = 0;
    uint8_t* p = Blk_New_Block(length, block);
    if (!p) return;
    p[0] = static_cast<uint8_t>(take);
    p[1] = 0;
    StoreLe32(p + 2, 0);
    std::memcpy(p + 6, tags + int64_t{done} * kDocTagSize, static_cast<size_t>(take) * kDocTagSize);
    if (last == 0) {
      tag_head = block;
    } else {
      // The link is set only after the new block is filled, so the chain never leads to a block
      // without a header.
      int16_t len = 0;
      uint8_t* q = Blk_Read_Block(last, len);
      if (!q) return;
      if (len < 6) Err_Internal("HwIndex-561");
      StoreLe32(q + 2, block);
      Blk_Mark_Dirty(last);
    }
    last = block;
    done += take;
    if (Err_Flag()) return;
  }
}

bool Tag_Read_Chain(int32_t tag_head, std::vector<uint8_t>& out) {
  const int64_t limit = BlockLimit();
  int64_t seen = 0;
  for (int32_t b = tag_head; b > 0;) {
    if (++seen > limit) return Corrupt(b, "link cycle"), false;
    int16_t entries;
    int32_t next;
    const uint8_t* p = ReadTagBlock(b, entries, next);
    if (!p) return false;
    // Records are added after what out already holds, and a later failure leaves those of the
    // earlier blocks there.
    out.insert(out.end(), p + 6, p + 6 + entries * kDocTagSize);
    Blk_Demote_Block(b);
    b = next;
  }
  return true;
}

void Tag_Free_Chain(int32_t& tag_head) {
  const int64_t limit = BlockLimit();
  int64_t seen = 0;
  for (int32_t b = tag_head; b > 0;) {
    if (++seen > limit) return Corrupt(b, "link cycle");
    int16_t entries;
    int32_t next;
    if (!ReadTagBlock(b, entries, next)) return;
    Blk_Free_Block(b);
    if (Err_Flag()) return;
    // ReadTagBlock copied the link out before the block was freed, so this step does not touch
    // freed memory.
    b = next;
  }
  tag_head = 0;
}

}  // namespace kelm
