// Page compression: Huffman coding of the blocks of a CD-packed index.
//
// Blocks fall into three page classes (1 occurrence-chain blocks, 2 vocabulary
// pages, 3 tag blocks), each coded with its own profile; within a block only the
// bytes that repeat across blocks of the class are coded, link fields and counts
// travel as raw 8-bit bytes inside the bit stream.
//
// Profile (decode tree, stored as one 1026-byte block):
//   0      int16 n = number of internal nodes; the root is node n
//   2+4(k-1) int16 left, int16 right of node k = 1..n; a value above 0 names an
//          internal node, 0 or below the leaf of byte value -value
// Bits are packed from the most significant bit of each byte down; a code is
// emitted from its highest bit down; the last byte is completed with 0 bits.
#pragma once

#include <cstdint>

namespace kelm {

constexpr int kHuffProfileSize = 1026;
constexpr int kHuffMaxCoded = 3000;  // bytes of one coded block at most
constexpr int kHuffClassChain = 1;
constexpr int kHuffClassVocabulary = 2;
constexpr int kHuffClassTag = 3;

// Code table entry of one byte value.
struct THuffCode {
  int32_t bits = 0;
  int16_t length = 0;
};
struct THuffCodeTable {
  THuffCode code[256];
};

void Huff_Clear_Counts();
void Huff_Count_Page(const uint8_t* block, int length, int page_class);
// Builds the code from the counts: fills the 1026-byte profile and returns a new
// code table (free it with Huff_Free_Code).
THuffCodeTable* Huff_Build_Code(uint8_t* profile);
void Huff_Free_Code(THuffCodeTable* table);

// Codes one block; coded must hold kHuffMaxCoded bytes. Returns the bit count.
int32_t Huff_Encode_Page(const THuffCodeTable& table, const uint8_t* block, int length, int page_class,
                         uint8_t* coded);
// The bit count Huff_Encode_Page gives for the block, without coding it, so
// that a block whose coded form would pass kHuffMaxCoded bytes is found
// before anything is written; -1 when a vocabulary page's items do not lie
// inside the block.
int64_t Huff_Page_Bits(const THuffCodeTable& table, const uint8_t* block, int length, int page_class);
// Rebuilds a block (out holds kBlkMaxLength bytes). Coded data come from disk:
// a malformed profile or stream, or a block that would not fit, is error 2029
// and gives false with length 0.
bool Huff_Decode_Page(const uint8_t* profile, int profile_length, const uint8_t* coded, int32_t bits,
                      int page_class, uint8_t* out, int16_t& length);

}  // namespace kelm
