// The version block that each of our files carries: the form a Windows
// resource compiler gives VS_VERSIONINFO (a header, the key
// "VS_VERSION_INFO" in UTF-16LE, the fixed file information), kept as data
// since ELF has no resources. Each library and program defines one with its
// numbers (VersionBlock below, in a used constant); file_version_info.h
// reads it back, from a file or from the bytes themselves.
//
// Layout (little-endian, unpadded):
//   0 uint16 length (92)  2 uint16 value length (52)  4 uint16 type (0)
//   6 the key with its NUL (32 bytes)  38 two bytes of padding
//  40 the fixed file information (52 bytes):
//     0 uint32 signature 0xFEEF04BD   4 uint32 structure version 0x00010000
//     8 uint32 file version, high: major << 16 | minor
//    12 uint32 file version, low: release << 16 | build
//    16, 20 the product version, as the file version
//    24 flags mask  28 flags  32 OS  36 file type  40 subtype  44, 48 date
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelm::plat {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedInfoStructVersion = 0x00010000;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kFixedInfoFileVersionHigh = 8;
constexpr size_t kFixedInfoFileVersionLow = 12;
constexpr size_t kVersionInfoKeyOffset = 6;
constexpr size_t kVersionInfoKeySize = 32;
constexpr size_t kVersionInfoValueOffset = 40;
constexpr size_t kVersionBlockSize = kVersionInfoValueOffset + kFixedInfoSize;

// The file types of the fixed information.
constexpr uint32_t kVersionFileApp = 1;
constexpr uint32_t kVersionFileLibrary = 2;

constexpr std::array<uint8_t, kVersionBlockSize> VersionBlock(uint16_t major, uint16_t minor, uint16_t release,
                                                               uint16_t build, uint32_t file_type) {
  std::array<uint8_t, kVersionBlockSize> b{};
  auto put16 = [&b](size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, kVersionBlockSize);
  put16(2, kFixedInfoSize);
  const char key[] = "VS_VERSION_INFO";
  for (size_t i = 0; i < sizeof key; ++i) put16(kVersionInfoKeyOffset + 2 * i, static_cast<uint8_t>(key[i]));
  const size_t f = kVersionInfoValueOffset;
  const uint32_t high = uint32_t{major} << 16 | minor, low = uint32_t{release} << 16 | build;
  put32(f, kFixedInfoSignature);
  put32(f + 4, kFixedInfoStructVersion);
  put32(f + kFixedInfoFileVersionHigh, high);
  put32(f + kFixedInfoFileVersionLow, low);
  put32(f + 16, high);
  put32(f + 20, low);
  put32(f + 24, 0x3F);  // flags mask; no flags; no Windows OS
  put32(f + 36, file_type);
  return b;
}

}  // namespace kelm::plat
