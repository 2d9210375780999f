// The layout of a .pst file that both the soundness check and the table
// reader need: header fields, the per-kind sizes of B-tree pages, block
// lists and subnode lists, and little-endian reads from a block's bytes
// (callers check the bounds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mapi/pst_check.h"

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
