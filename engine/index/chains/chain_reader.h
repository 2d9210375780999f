// The walk of an occurrence chain from its head, reference by reference
// or in runs, and the decode of one block alone.
#pragma once

#include <cstdint>

#include "engine/index/chains/occurrence_chain.h"
#include "engine/lists/reference.h"
#include "engine/lists/reference_list.h"

namespace kelm {

// Where an older block's documents start in Decode_Block_Quietly.
constexpr int32_t kChainRelativeBase = 0x7FFFFFFF;

// Walks a chain from its head block. Every inconsistency of the bytes read
// (lengths, nibble counts, split triples, numbers out of range, documents
// below 1, link cycles) is error 2029; the reader then ends.
class ChainReader {
 public:
  explicit ChainReader(ChainBlocks& blocks = Chain_Store_Blocks()) : blocks_(blocks) {}
  void Open(int32_t head);
  // The next older reference; false at the end or after an error.
  inline bool Next(TReference& ref);
  // The next max references into out, as that many Next() calls give them;
  // returns how many. Fewer come only at the end, after an error, or right
  // after a reference whose read loaded the next block (the caller may want
  // to look at the error flag there).
  int32_t Next_Run(TReference* out, int32_t max);
  bool Ended() const { return done_; }
  bool Corrupt() const { return corrupt_; }
  int32_t Blocks_Read() const { return blocks_read_; }
  // One block alone (its bytes as stored), nothing reported and no other
  // block read: its references into out (room for at least nibbles / 3), the
  // documents of an older block as kChainRelativeBase less the X's so far.
  // False where a walk would report something (count unspecified). With
  // `exactly` 0 or more, out has room for that many alone, and a block that
  // holds another count is refused as well.
  bool Decode_Block_Quietly(const uint8_t* bytes, int16_t length, bool newest, TReference* out,
                            int32_t& count, int32_t exactly = -1);

 private:
  bool Load(int32_t block);
  bool Fail(const char* why);
  bool Next_Slow(TReference& ref);

  ChainBlocks& blocks_;
  uint8_t data_[kChainMaxBlockLength] = {};
  int32_t p_ = 0;          // nibble position of the next number to read
  int32_t link_ = 0;       // 0: this block is the oldest
  int32_t current_ = -1;   // document of the last reference read, -1 none
  int32_t block_ = 0;
  int32_t blocks_read_ = 0;
  int64_t limit_ = 0;
  bool corrupt_ = false;
  bool done_ = true;
  bool quiet_ = false;     // a worker's decode: Fail reports nothing
};

// Reads the chain into `out` (appended, newest first). False after error 2029.
bool Chain_Decode(int32_t head, TRlist& out, ChainBlocks& blocks = Chain_Store_Blocks());

// ---- inline hot path ----

inline bool ChainReader::Next(TReference& ref) {
  // Fast path: a whole triple of well-formed numbers inside the block.
  if (p_ >= 3 && current_ >= 0) {
    const uint8_t* d = data_;
    int32_t p = p_;
    uint32_t v[3];
    for (int k = 0; k < 3; ++k) {
      uint32_t value = 0;
      int shift = 0;
      for (;;) {
        if (p <= 0 || shift > 30) return Next_Slow(ref);
        const uint8_t b = d[(p - 1) >> 1];
        const uint8_t nib = (p & 1) ? (b & 0x0F) : (b >> 4);
        --p;
        value |= static_cast<uint32_t>(nib & 7) << shift;
        shift += 3;
        if (nib & 8) break;
      }
      v[k] = value;
    }
    if (v[0] >= static_cast<uint32_t>(current_) || v[1] > 0xFFFF || v[2] > 0xFFFF) return Next_Slow(ref);
    current_ -= static_cast<int32_t>(v[0]);
    p_ = p;
    ref.document = current_;
    ref.paragraph = static_cast<uint16_t>(v[1]);
    ref.word = static_cast<uint16_t>(v[2]);
    return true;
  }
  return Next_Slow(ref);
}

}  // namespace kelm
