// The on-disk layout of OLE compound files, shared by the reader and the
// writer. All numbers are little-endian.
//
//   sector -1 (the header) at offset 0; sector n at (n + 1) * sector size;
//   the FAT maps each sector to the next of its chain; the FAT's own sectors
//   are listed by the DIFAT (109 entries in the header, then a chain of DIFAT
//   sectors, each ending in the number of the next one); the directory is a
//   FAT chain of 128-byte entries whose storages hold their children as a
//   red-black tree (left, right, child links), ordered by CompareNames;
//   streams below the cutoff live in the mini-stream (the root entry's FAT
//   chain) in 64-byte mini sectors, chained by the mini-FAT (itself a FAT
//   chain).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm::plat::ole {

// Header, at offset 0 (512 bytes; version 4 pads it to its 4096-byte sector).
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr size_t kHeaderSize = 512;
constexpr size_t kHdrClsid = 8;            // 16 bytes: zero
constexpr size_t kHdrMinorVersion = 24;    // u16: 0x003E
constexpr size_t kHdrMajorVersion = 26;    // u16: 3 or 4
constexpr size_t kHdrByteOrder = 28;       // u16: 0xFFFE
constexpr size_t kHdrSectorShift = 30;     // u16: 9 (v3) or 12 (v4)
constexpr size_t kHdrMiniSectorShift = 32; // u16: 6
constexpr size_t kHdrNumDirSectors = 40;   // u32: 0 in version 3
constexpr size_t kHdrNumFatSectors = 44;   // u32
constexpr size_t kHdrFirstDirSector = 48;  // u32
constexpr size_t kHdrTransaction = 52;     // u32: 0
constexpr size_t kHdrMiniCutoff = 56;      // u32: 4096
constexpr size_t kHdrFirstMiniFat = 60;    // u32
constexpr size_t kHdrNumMiniFat = 64;      // u32
constexpr size_t kHdrFirstDifat = 68;      // u32
constexpr size_t kHdrNumDifat = 72;        // u32
constexpr size_t kHdrDifat = 76;           // 109 x u32
constexpr size_t kHeaderDifatCount = 109;
static_assert(kHdrDifat + kHeaderDifatCount * 4 == kHeaderSize);
constexpr uint16_t kMinorVersion = 0x003E;
constexpr uint16_t kByteOrderMark = 0xFFFE;

// Special sector numbers.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;  // FAT entry of a DIFAT sector
constexpr uint32_t kFatSect = 0xFFFFFFFD;  // FAT entry of a FAT sector
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

// Directory entry (128 bytes).
constexpr size_t kDirEntrySize = 128;
constexpr size_t kDeName = 0;        // 32 x UTF-16, NUL-terminated
constexpr size_t kDeNameLength = 64; // u16: bytes including the NUL
constexpr size_t kDeType = 66;       // u8: ElementType
constexpr size_t kDeColor = 67;      // u8: 0 red, 1 black
constexpr size_t kDeLeft = 68;       // u32
constexpr size_t kDeRight = 72;      // u32
constexpr size_t kDeChild = 76;      // u32
constexpr size_t kDeClsid = 80;      // 16 bytes
constexpr size_t kDeStateBits = 96;  // u32
constexpr size_t kDeCreated = 100;   // u64 FILETIME
constexpr size_t kDeModified = 108;  // u64 FILETIME
constexpr size_t kDeStartSector = 116;  // u32
constexpr size_t kDeSize = 120;      // u64 (version 3: only the low 32 bits count)
static_assert(kDeSize + 8 == kDirEntrySize);
constexpr size_t kMaxNameUnits = 31;  // without the NUL
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;

constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;

}  // namespace kelm::plat::ole
