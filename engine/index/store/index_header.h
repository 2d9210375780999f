// On-disk records of the block files.
//
// KELM.IXA is an array of 6-byte address entries (TBlockAddress), entry n at
// byte 6n; entry 0 holds the head of the free-number chain and the update count.
// KELM.IXB starts with the 3327-byte index header (TIndexHeader), written in a
// 3330-byte slot, followed by block space in units of 6 bytes.
//
// Both are described here once, with their offsets; all integers little-endian.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/byte_record.h"
#include "platform/byte_order.h"

namespace kelm {

// Space in .IXB is handed out in units of 6 bytes; the largest block is 362 units.
constexpr int kBlkUnit = 6;
constexpr int kBlkMaxLength = 2172;
constexpr int kBlkClassCount = kBlkMaxLength / kBlkUnit;  // exact-size free lists
constexpr int16_t kIndexVersion = 1364;
constexpr int16_t kIndexMagic = 0x1A1A;
constexpr uint16_t kFreeSpaceMark = 0x1234;  // int16 after the link in a free space

constexpr int kIndexHeaderSize = 3327;
constexpr int kIndexHeaderSlot = 3330;  // the header rounded up to the unit
constexpr int kFirstBlockUnit = kIndexHeaderSlot / kBlkUnit;
constexpr int kMainHeaderSize = 431;  // the part the search program reads directly
static_assert(kBlkClassCount == 362);
static_assert(kIndexHeaderSlot % kBlkUnit == 0 && kIndexHeaderSlot - kIndexHeaderSize < kBlkUnit);
static_assert(kFirstBlockUnit == 555);

// TBlockAddress: one entry of .IXA.
//   0 int32  address of the block's space in .IXB, in units (0 = no space yet);
//            for a free block number: the next free number (0 ends the chain)
//   4 int16  length in bytes, 1..2172; 0 for a free block number
// Entry 0: {head of the free-number chain, update count of the file}.
struct TBlockAddress {
  static constexpr int kSize = 6;
  static constexpr int kAddress = 0;
  static constexpr int kLength = 4;

  int32_t address = 0;
  int16_t length = 0;

  static TBlockAddress Decode(const uint8_t* p) { return {LoadLeI32(p + kAddress), LoadLeI16(p + kLength)}; }
  void Encode(uint8_t* p) const {
    StoreLe32(p + kAddress, address);
    StoreLe16(p + kLength, length);
  }
};
static_assert(TBlockAddress::kLength + 2 == TBlockAddress::kSize);

// TIndexHeader: bytes 0..3326 of .IXB, kept in memory as an exact image.
// Reserved bytes are 0 in a new index.
struct TIndexHeader : ByteRecord<kIndexHeaderSize> {
  static constexpr int kBanner = 0;             // 30 bytes "QV/KELM Full Text Index File. "
  static constexpr int kMagic = 30;             // int16 0x1A1A
  static constexpr int kVersion = 32;           // int16 1364
  static constexpr int kCreated = 34;           // int32 DOS date-time of creation
  static constexpr int kLastUpdate = 38;        // int32 DOS date-time of the last open for update
  static constexpr int kUpdating = 42;          // byte: 1 while an update phase runs
  static constexpr int kUpdateCount = 43;       // int16: 1 at creation, +1 per open for update
  static constexpr int kTreeRoot = 45;          // 2 x int32 root blocks of trees 1 (words), 2 (names)
  static constexpr int kKeyCount = 57;          // 2 x int32 keys in trees 1, 2 (53..56 reserved)
  static constexpr int kCharClass = 69;         // 256 bytes: 0 separator, 1 insignificant, 2 significant
  static constexpr int kDocumentCount = 325;    // int32
  static constexpr int kTotalWords = 329;       // int32 words read from the documents
  static constexpr int kIndexedWords = 333;     // int32 words entered into the index
  static constexpr int kCommonWords = 337;      // uint16 (339 reserved)
  static constexpr int kTreeChange = 340;       // 3 x int32 change counters (trees 1, 2, unused)
  static constexpr int kTreeChangeBytes = 12;
  static constexpr int kDrive = 352;            // char: drive letter of the folder at creation
  static constexpr int kPacked = 355;           // byte: optimised for CD
  static constexpr int kCompressed = 356;       // byte: packed blocks are Huffman-coded
  static constexpr int kClassRange = 357;       // 3 x {int32 first, int32 last, int32 profile block}
  static constexpr int kClassRangeSize = 12;
  static constexpr int kTitleChecksum = 393;    // int16: sum of the TitleContains codes mod 256
  static constexpr int kDateRecognition = 395;  // bytes 395..399: setting switches
  static constexpr int kDotHandling = 396;
  static constexpr int kFileNameIndexing = 397;
  static constexpr int kNumberRecognition = 398;
  static constexpr int kSummaryIndexing = 399;
  static constexpr int kLanguage = 400;         // byte
  static constexpr int kCodePage = 401;         // int16 ANSI code page at creation
  static constexpr int kReserved = 403;         // 28 bytes, carried over by a rebuild
  static constexpr int kFreeTable = 431;        // 362 x {int32 first free space, int32 count}
  static constexpr int kFreeEntrySize = 8;

  static constexpr char kBannerText[] = "QV/KELM Full Text Index File. ";
  static_assert(sizeof kBannerText - 1 == 30);
  static_assert(kReserved + 28 == kMainHeaderSize);
  static_assert(kFreeTable == kMainHeaderSize);
  static_assert(kFreeTable + kBlkClassCount * kFreeEntrySize == kIndexHeaderSize);
  static_assert(kClassRange + 3 * kClassRangeSize == kTitleChecksum);

  // Free-space table entry of size class k (1..362), at 423 + 8k.
  static constexpr int FreeHeadOffset(int k) { return kFreeTable + (k - 1) * kFreeEntrySize; }
  int32_t FreeHead(int k) const { return I32(FreeHeadOffset(k)); }
  int32_t FreeCount(int k) const { return I32(FreeHeadOffset(k) + 4); }
  void SetFree(int k, int32_t head, int32_t count) {
    SetI32(FreeHeadOffset(k), head);
    SetI32(FreeHeadOffset(k) + 4, count);
  }

  // Page class ranges of a compressed index (class 1..3).
  int32_t ClassFirst(int c) const { return I32(kClassRange + (c - 1) * kClassRangeSize); }
  int32_t ClassLast(int c) const { return I32(kClassRange + (c - 1) * kClassRangeSize + 4); }
  int32_t ClassProfile(int c) const { return I32(kClassRange + (c - 1) * kClassRangeSize + 8); }
};
static_assert(sizeof(TIndexHeader) == kIndexHeaderSize);
static_assert(TIndexHeader::FreeHeadOffset(1) == 423 + 8 * 1);
static_assert(TIndexHeader::FreeHeadOffset(kBlkClassCount) == 423 + 8 * 362);

// Rounding of a length to the 6-byte unit: ((n - 1) div 6) x 6 + 6.
constexpr int32_t Blk_Round_Size(int32_t n) { return ((n - 1) / kBlkUnit) * kBlkUnit + kBlkUnit; }
static_assert(Blk_Round_Size(1) == 6 && Blk_Round_Size(6) == 6 && Blk_Round_Size(7) == 12);
static_assert(Blk_Round_Size(kIndexHeaderSize) == kIndexHeaderSlot);

}  // namespace kelm
