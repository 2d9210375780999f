// Occurrence chains: every indexed word's references (document, paragraph,
// word) in a linked list of blocks of KELM.IXB, newest first.
//
// This header holds the block layout and what the chain's reader, decode,
// appender and removal share; each of them has a header of its own.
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

#include "engine/index/chains/nibble_number.h"
#include "platform/byte_order.h"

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

// A block's header: its nibble count and its link to the next older block.
struct ChainBlockHeader {
  int32_t n = 0;
  int32_t link = 0;
  bool has_link = false;
};

// The block's first two bytes: bit 15 no link, bits 0-14 the nibble count.
inline uint16_t Chain_Header_Word(const uint8_t* p) { return LoadLe16(p); }

// Checks a block's header against its stored length; quietly: nothing reported.
inline bool Chain_Parse_Header(const uint8_t* bytes, int16_t length, ChainBlockHeader& out, const char** why) {
  *why = nullptr;
  if (length < 2) return *why = "too short", false;
  const uint16_t header = Chain_Header_Word(bytes);
  out.has_link = (header & kChainNoLink) == 0;
  out.n = header & 0x7FFF;
  const int offset = out.has_link ? 6 : 2;
  if (out.has_link) {
    if (length < 6) return *why = "too short for its link", false;
    const uint8_t* p = bytes + 2;
    out.link = LoadLeI32(p);
    if (out.link <= 0) return *why = "bad link", false;
  } else {
    out.link = 0;
  }
  if (out.n > kChainMaxNibbles || (out.n + 1) / 2 + offset > length)
    return *why = "nibble count beyond the block", false;
  return true;
}
// Chain_Parse_Header, then the nibble bytes into `nibbles` (kChainMaxBlockLength,
// the rest cleared); quietly.
bool Chain_Parse_Quietly(const uint8_t* bytes, int16_t length, uint8_t* nibbles, ChainBlockHeader& out,
                         const char** why);
// Chain_Parse_Quietly, with what is wrong reported as error 2029.
bool Chain_Parse_Block(int32_t block, const uint8_t* bytes, int16_t length, uint8_t* nibbles, ChainBlockHeader& out);
// Error 2029 for a chain block, with the block's number and what is wrong.
void Chain_Report_Corrupt(int32_t block, const char* why);
// A block's header and link (when it has one) into its first bytes.
void Chain_Write_Header(uint8_t* out, int32_t nibbles, bool has_link, int32_t link);

// Reads one number ending at p from `nibbles` (p >= 1); false when it has no
// start mark inside the block or more digits than a 32-bit value.
inline bool Chain_Read_Checked(const uint8_t* nibbles, int32_t& p, uint32_t& value) {
  value = 0;
  for (int k = 0; k < kNibMaxDigits; ++k) {
    if (p <= 0) return false;
    const uint8_t nib = Nib_Get(nibbles, p--);
    value |= static_cast<uint32_t>(nib & 7) << (3 * k);
    if (nib & 8) return k < kNibMaxDigits - 1 || (nib & 7) <= 3;
  }
  return false;
}

}  // namespace kelm
