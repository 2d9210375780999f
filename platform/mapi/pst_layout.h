// The layout of a .pst file that both the soundness check and the table
// reader need: header fields, the per-kind sizes of B-tree pages, block
// lists and subnode lists, and little-endian reads from a block's bytes
// (callers check the bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm::plat::mapi {

// The three file kinds: 32-bit ("ANSI"), 64-bit ("Unicode"), 64-bit with 4 KB pages.
enum class PstKind { k32, k64, k4K };

}  // namespace kelm::plat::mapi

namespace kelm::plat::mapi::pst_layout {

// Header fields (offsets by kind).
constexpr uint32_t kMagic = 0x4E444221;  // "!BDN"
constexpr size_t kKindOffset = 0x0A;
constexpr size_t kCrypt32 = 0x1CD;  // bCryptMethod
constexpr size_t kCrypt64 = 0x201;
constexpr size_t kHeaderRead = 0x210;  // through the crypt method of either kind

// bCryptMethod values: data blocks (bid without bit 0x2) are stored encoded.
constexpr uint8_t kCryptNone = 0;
constexpr uint8_t kCryptPermute = 1;
constexpr uint8_t kCryptCyclic = 2;

// NDB_CRYPT_PERMUTE: a stored byte b reads as kPermuteDecode[b]; a writer
// stores the inverse.
inline constexpr uint8_t kPermuteDecode[256] = {
    0x47, 0xf1, 0xb4, 0xe6, 0x0b, 0x6a, 0x72, 0x48, 0x85, 0x4e, 0x9e, 0xeb, 0xe2, 0xf8, 0x94, 0x53,
    0xe0, 0xbb, 0xa0, 0x02, 0xe8, 0x5a, 0x09, 0xab, 0xdb, 0xe3, 0xba, 0xc6, 0x7c, 0xc3, 0x10, 0xdd,
    0x39, 0x05, 0x96, 0x30, 0xf5, 0x37, 0x60, 0x82, 0x8c, 0xc9, 0x13, 0x4a, 0x6b, 0x1d, 0xf3, 0xfb,
    0x8f, 0x26, 0x97, 0xca, 0x91, 0x17, 0x01, 0xc4, 0x32, 0x2d, 0x6e, 0x31, 0x95, 0xff, 0xd9, 0x23,
    0xd1, 0x00, 0x5e, 0x79, 0xdc, 0x44, 0x3b, 0x1a, 0x28, 0xc5, 0x61, 0x57, 0x20, 0x90, 0x3d, 0x83,
    0xb9, 0x43, 0xbe, 0x67, 0xd2, 0x46, 0x42, 0x76, 0xc0, 0x6d, 0x5b, 0x7e, 0xb2, 0x0f, 0x16, 0x29,
    0x3c, 0xa9, 0x03, 0x54, 0x0d, 0xda, 0x5d, 0xdf, 0xf6, 0xb7, 0xc7, 0x62, 0xcd, 0x8d, 0x06, 0xd3,
    0x69, 0x5c, 0x86, 0xd6, 0x14, 0xf7, 0xa5, 0x66, 0x75, 0xac, 0xb1, 0xe9, 0x45, 0x21, 0x70, 0x0c,
    0x87, 0x9f, 0x74, 0xa4, 0x22, 0x4c, 0x6f, 0xbf, 0x1f, 0x56, 0xaa, 0x2e, 0xb3, 0x78, 0x33, 0x50,
    0xb0, 0xa3, 0x92, 0xbc, 0xcf, 0x19, 0x1c, 0xa7, 0x63, 0xcb, 0x1e, 0x4d, 0x3e, 0x4b, 0x1b, 0x9b,
    0x4f, 0xe7, 0xf0, 0xee, 0xad, 0x3a, 0xb5, 0x59, 0x04, 0xea, 0x40, 0x55, 0x25, 0x51, 0xe5, 0x7a,
    0x89, 0x38, 0x68, 0x52, 0x7b, 0xfc, 0x27, 0xae, 0xd7, 0xbd, 0xfa, 0x07, 0xf4, 0xcc, 0x8e, 0x5f,
    0xef, 0x35, 0x9c, 0x84, 0x2b, 0x15, 0xd5, 0x77, 0x34, 0x49, 0xb6, 0x12, 0x0a, 0x7f, 0x71, 0x88,
    0xfd, 0x9d, 0x18, 0x41, 0x7d, 0x93, 0xd8, 0x58, 0x2c, 0xce, 0xfe, 0x24, 0xaf, 0xde, 0xb8, 0x36,
    0xc8, 0xa1, 0x80, 0xa6, 0x99, 0x98, 0xa8, 0x2f, 0x0e, 0x81, 0x65, 0x73, 0xe4, 0xc2, 0xa2, 0x8a,
    0xd4, 0xe1, 0x11, 0xd0, 0x08, 0x8b, 0x2a, 0xf2, 0xed, 0x9a, 0x64, 0x3f, 0xc1, 0x6c, 0xf9, 0xec};

struct KindLayout {
  size_t int_size;
  size_t page_size;
  size_t bbt_back, bbt_root, nbt_back, nbt_root;
  size_t count_at, max_at, entry_size_at, level_at, backlink_at;
  bool wide_counts;  // 16-bit count and maximum
  size_t bbt_entry, nbt_entry, bt_entry;  // bytes libpst decodes per entry
  size_t sl_header, sl_entry, x_entry;    // subnode list header and entry, XBLOCK entry
};
constexpr KindLayout k32Layout = {4, 512, 0xC0, 0xC4, 0xB8, 0xBC, 0x1F0, 0x1F1, 0x1F2, 0x1F3, 0x1F8, false,
                                  12, 16, 12, 4, 12, 4};
constexpr KindLayout k64Layout = {8, 512, 0xE8, 0xF0, 0xD8, 0xE0, 0x1E8, 0x1E9, 0x1EA, 0x1EB, 0x1F8, false,
                                  24, 32, 24, 8, 24, 8};
constexpr KindLayout k4KLayout = {8, 4096, 0xE8, 0xF0, 0xD8, 0xE0, 0xFD8, 0xFDA, 0xFDC, 0xFDD, 0xFF0, true,
                                  26, 32, 24, 8, 24, 8};

inline const KindLayout& LayoutOf(PstKind k) {
  return k == PstKind::k32 ? k32Layout : k == PstKind::k64 ? k64Layout : k4KLayout;
}

// Block list kinds by their first two bytes (btype, cLevel), and the heap
// signatures (bSig, bClientSig) at bytes 2-3 of a heap's first block.
constexpr uint16_t kXBlock = 0x0101;
constexpr uint16_t kXXBlock = 0x0201;
constexpr uint16_t kSubNodeList = 0x0002;      // SLBLOCK: leaf entries
constexpr uint16_t kSubNodeIndex = 0x0102;     // SIBLOCK: entries naming SLBLOCKs
constexpr uint16_t kHeapPc = 0xBCEC;
constexpr uint16_t kHeapTc = 0x7CEC;
constexpr uint64_t kInternalBid = 2;  // bid bit: a block list, never encoded

// The table header (TCINFO), a heap item:
//   bType 0x7C, cCols (1), rgib[4] (2 each: ends of the 4-, 2- and 1-byte
//   values, end of the cell-existence bitmap = the row size), hidRowIndex
//   (4), hnidRows (4), hidIndex (4), then cCols column descriptors of 8:
//   tag (4), ibData (2), cbData (1), iBit (1).
constexpr uint8_t kTcSig = 0x7C;
constexpr size_t kTcColumns = 1, kTcEnd1 = 6, kTcEndBitmap = 8, kTcRowIndex = 10, kTcRows = 14;
constexpr size_t kTcInfoFixed = 22;
constexpr size_t kTcColumn = 8;
// The row index is a B-tree on the heap (BTHHEADER: bType 0xB5, cbKey,
// cbEnt, bIdxLevels, hidRoot); its leaves hold one entry per row.
constexpr uint8_t kBthSig = 0xB5;
constexpr size_t kBthHeader = 8;
// The heap (HNHDR on its first page: ibHnpm (2), bSig, bClientSig,
// hidUserRoot (4), ...; every page starts with ibHnpm). The page map at
// ibHnpm: cAlloc (2), cFree (2), then cAlloc + 1 item offsets (2 each).
// A HID: type (5 bits, 0), index (11 bits, from 1), page (16 bits).
constexpr size_t kHeapRoot = 4;
constexpr size_t kHeapHeader = 12;

inline uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
inline uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline uint64_t U64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return v;
}
inline uint64_t IntOf(PstKind k, const std::string& b, size_t at) {
  return LayoutOf(k).int_size == 4 ? U32(b, at) : U64(b, at);
}

}  // namespace kelm::plat::mapi::pst_layout
