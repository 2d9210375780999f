// Occurrence chains: every indexed word's references (document, paragraph,
// word) in a linked list of blocks of KELM.IXB, newest first.
//
// Chain block (at most 2172 bytes):
//   0  int16  bit 15: no link (the chain's oldest block); bits 0-14: nibbles (<= 4344)
//   2  int32  block number of the next older block (only when bit 15 is clear)
//   6  (or 2 without a link) the nibbles, position 1 first
// Stored length = (nibbles + 1) div 2 + 6, less 4 without a link.
//
// Each reference is a triple written forwards as word, paragraph, X; X is the
// difference to the next newer reference's document, and the chain's newest
// reference carries its absolute document number. No triple is split across
// blocks; an older block ends with the X of its own newest reference. Read
// from the head backwards the references come in non-increasing order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/lists/reference.h"
#include "engine/lists/reference_list.h"

namespace kelm {

constexpr int16_t kChainMaxBlockLength = 2172;
constexpr int32_t kChainMaxNibbles = 4344;
constexpr int32_t kChainCloseNibbles = 4260;        // a head this full is closed
constexpr int32_t kChainCorruptHeadNibbles = 4404;  // past this the head is damaged
constexpr uint16_t kChainNoLink = 0x8000;
constexpr int32_t kChainCommonWord = -1;  // data reference of a common word's items

inline int16_t Chain_Block_Length(int32_t nibbles, bool has_link) {
  return static_cast<int16_t>((nibbles + 1) / 2 + (has_link ? 6 : 2));
}

// Where chain readers get their blocks: the block store by default; tests and
// the fuzz target give blocks from memory.
class ChainBlocks {
 public:
  virtual ~ChainBlocks() = default;
  // The block's bytes (valid until the next call), nullptr after a reported error.
  virtual const uint8_t* Read(int32_t block, int16_t& length) = 0;
  // The block was read once by a scan (the store demotes it in its cache).
  virtual void Done(int32_t block) { (void)block; }
  // The most blocks any chain can have (bounds walks over link cycles).
  virtual int64_t Block_Limit() = 0;
};
ChainBlocks& Chain_Store_Blocks();

// Walks a chain from its head block. Every inconsistency of the bytes read
// (lengths, nibble counts, split triples, numbers out of range, documents
// below 1, link cycles) is error 2029; the reader then ends.
class ChainReader {
 public:
  explicit ChainReader(ChainBlocks& blocks = Chain_Store_Blocks()) : blocks_(blocks) {}
  void Open(int32_t head);
  // The next older reference; false at the end or after an error.
  inline bool Next(TReference& ref);
  // The next max references, each handed to emit(ref) in the order that many
  // Next() calls give them; returns how many. Fewer come only at the end,
  // after an error, or right after a reference whose read loaded the next
  // block (the caller may want to look at the error flag there).
  template <class Emit>
  inline int32_t Next_Run(int32_t max, Emit&& emit);
  int32_t Next_Run(TReference* out, int32_t max) {
    return Next_Run(max, [&out](const TReference& r) { *out++ = r; });
  }
  bool Ended() const { return done_; }
  bool Corrupt() const { return corrupt_; }
  int32_t Blocks_Read() const { return blocks_read_; }

 private:
  bool Load(int32_t block);
  bool Fail(const char* why);
  bool NextSlow(TReference& ref);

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
};

// Reads the chain into `out` (appended, newest first). False after error 2029.
bool Chain_Decode(int32_t head, TRlist& out, ChainBlocks& blocks = Chain_Store_Blocks());

// Appends references of one word in increasing document order (the merge).
// Blocks are changed through the block store; errors are reported there.
class ChainAppender {
 public:
  // head: the word's head block, 0 for a word new to the index.
  void Begin(int32_t head, std::string_view word_for_errors = {});
  void Add(int32_t document, uint16_t paragraph, uint16_t word);
  // Writes the head; returns it (0 after an error). Added() references went in.
  int32_t Finish();
  int32_t Added() const { return added_; }

 private:
  void CloseBlock(bool last);

  uint8_t data_[kChainMaxBlockLength] = {};  // the block being filled
  int32_t block_ = 0;      // its number, 0 while not yet taken
  int32_t link_ = 0;
  bool has_link_ = false;
  int32_t n_ = 0;
  int32_t previous_ = -1;  // newest document written, -1 none
  int32_t added_ = 0;
  bool failed_ = false;
};

// Removal of the references of some documents from one chain (de-indexing).
struct ChainRemoval {
  int32_t head = 0;       // the chain's head afterwards (0: the chain is gone)
  int32_t removed = 0;    // references cut out
  bool failed = false;    // an error was reported (2029 or a block store error)
};
// removed(doc) says which documents go; nothing older than `lowest` goes;
// documents outside 1..bound are error 2029 "(6)".
ChainRemoval Chain_Remove(int32_t head, bool (*removed)(int32_t doc, const void* ctx), const void* ctx,
                          int32_t lowest, int32_t bound);

// ---- inline hot path ----

namespace chain_detail {

constexpr uint64_t kMarks = 0x8888888888888888ull;

// The 16 nibbles that end at position p (p >= 16) in reading order: position
// p in the lowest four bits, p - 1 above it, and so on (an odd p leaves 15,
// the top nibble 0).
inline uint64_t ReadingWindow(const uint8_t* d, int32_t p) {
  const int32_t b = (p - 1) >> 1;  // the byte of position p
  uint64_t w = 0;
  std::memcpy(&w, d + b - 7, 8);
#if !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
  w = __builtin_bswap64(w);  // byte b lowest
#endif
  // Within a byte the high half (the even position) is read first.
  w = ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
  return w >> ((p & 1) << 2);
}

// The window's 16 three-bit digits side by side: digit i at bit 3i.
inline uint64_t Digits(uint64_t r) {
  uint64_t x = r & 0x7777777777777777ull;
  x = (x & 0x0707070707070707ull) | ((x >> 1) & 0x3838383838383838ull);
  x = (x & 0x003F003F003F003Full) | ((x >> 2) & 0x0FC00FC00FC00FC0ull);
  x = (x & 0x00000FFF00000FFFull) | ((x >> 4) & 0x00FFF00000FFF000ull);
  return (x & 0xFFFFFFull) | ((x >> 8) & 0xFFFFFF000000ull);
}

inline uint64_t DigitsOf(uint64_t digits, int first, int last) {
  return (digits >> (3 * first)) & ((uint64_t{1} << (3 * (last - first + 1))) - 1);
}

}  // namespace chain_detail

// Whole triples inside a 64-bit window of the block come out of its marks and
// digits at once; whatever the window cannot settle (the block's first
// nibbles, numbers of more than ten nibbles, values out of range, the chain's
// newest reference) goes through Next(), which reports what is wrong.
template <class Emit>
inline int32_t ChainReader::Next_Run(int32_t max, Emit&& emit) {
  using namespace chain_detail;
  int32_t got = 0;
  while (got < max) {
    if (current_ >= 0) {
      int32_t p = p_, cur = current_;
      while (got < max && p >= 16) {
        const uint64_t r = ReadingWindow(data_, p);
        const uint64_t digits = Digits(r);
        uint64_t m = r & kMarks;
        int s = 0;  // the window's first nibble not yet read
        while (got < max && m != 0) {
          const int e1 = __builtin_ctzll(m) >> 2;
          const uint64_t m1 = m & (m - 1);
          if (m1 == 0) break;
          const int e2 = __builtin_ctzll(m1) >> 2;
          const uint64_t m2 = m1 & (m1 - 1);
          if (m2 == 0) break;
          const int e3 = __builtin_ctzll(m2) >> 2;
          if (e1 - s >= 10 || e2 - e1 > 10 || e3 - e2 > 10) break;
          const uint64_t x = DigitsOf(digits, s, e1);
          const uint64_t para = DigitsOf(digits, e1 + 1, e2);
          const uint64_t word = DigitsOf(digits, e2 + 1, e3);
          if (x >= static_cast<uint64_t>(cur) || para > 0xFFFF || word > 0xFFFF) break;
          cur -= static_cast<int32_t>(x);
          emit(TReference{cur, static_cast<uint16_t>(para), static_cast<uint16_t>(word)});
          ++got;
          s = e3 + 1;
          m = m2 & (m2 - 1);
        }
        if (s == 0) break;
        p -= s;
      }
      p_ = p;
      current_ = cur;
      if (got >= max) break;
    }
    const int32_t blocks = blocks_read_;
    TReference r;
    if (!Next(r)) break;
    emit(r);
    ++got;
    if (blocks_read_ != blocks) break;
  }
  return got;
}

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
        if (p <= 0 || shift > 30) return NextSlow(ref);
        const uint8_t b = d[(p - 1) >> 1];
        const uint8_t nib = (p & 1) ? (b & 0x0F) : (b >> 4);
        --p;
        value |= static_cast<uint32_t>(nib & 7) << shift;
        shift += 3;
        if (nib & 8) break;
      }
      v[k] = value;
    }
    if (v[0] >= static_cast<uint32_t>(current_) || v[1] > 0xFFFF || v[2] > 0xFFFF) return NextSlow(ref);
    current_ -= static_cast<int32_t>(v[0]);
    p_ = p;
    ref.document = current_;
    ref.paragraph = static_cast<uint16_t>(v[1]);
    ref.word = static_cast<uint16_t>(v[2]);
    return true;
  }
  return NextSlow(ref);
}

}  // namespace kelm
