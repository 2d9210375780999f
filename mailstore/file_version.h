// The version of an executable file, read from its version resource: the
// fixed part of the resource (the root block "\"), found by its signature.
// That finds the block in Windows PE files as well as in our own libraries,
// which carry such a block (version_resource.h) since ELF has no resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::mail {

// The fixed file information (52 bytes, little-endian, unpadded):
//   0  uint32 signature 0xFEEF04BD     4  uint32 structure version (0x00010000)
//   8  uint32 file version, high:     major << 16 | minor
//  12  uint32 file version, low:      release << 16 | build
//  16  uint32 product version, high  20  uint32 product version, low
//  24  uint32 flags mask  28 uint32 flags  32 uint32 OS  36 uint32 type
//  40  uint32 subtype     44 uint32 date, high  48 uint32 date, low
// In a resource it follows the header of the block VS_VERSIONINFO:
//   0 uint16 length  2 uint16 value length (52)  4 uint16 type (0)
//   6 the key "VS_VERSION_INFO" in UTF-16LE with its NUL (32 bytes)
//  38 two bytes of padding, 40 the fixed information.
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFixedInfoStructVersion = 0x00010000;
constexpr size_t kFixedInfoSize = 52;
constexpr size_t kFixedInfoFileVersionHigh = 8;
constexpr size_t kFixedInfoFileVersionLow = 12;
constexpr size_t kVersionInfoKeyOffset = 6;
constexpr size_t kVersionInfoKeySize = 32;
constexpr size_t kVersionInfoValueOffset = 40;

// The four numbers of a file version.
struct TFileVersionNumbers {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
};

// Finds the fixed information in bytes: the first block that follows the key
// "VS_VERSION_INFO" as a resource has it, else the first signature that is
// followed by the structure version 1.0 (a bare block). False when neither
// occurs whole in the bytes.
bool FindFixedFileInfo(std::string_view bytes, TFileVersionNumbers* found);

class TrsFileVersion {
 public:
  TrsFileVersion() = default;

  // True when the file's version resource could be read: the four numbers are
  // kept and the version text is made of the first three. Otherwise false
  // and the object is cleared. path: an engine (Windows-form) or native path.
  bool LoadFromFile(std::string_view path);
  // True when the fixed part of the file's version resource was read; each
  // out cell may be null.
  static bool GetFileVersion(std::string_view path, uint16_t* major, uint16_t* minor,
                             uint16_t* release, uint16_t* build);
  void Clear();

  // "major.minor.release" in decimal; empty when not read.
  const std::string& VersionText() const { return version_text_; }
  uint16_t Major() const { return numbers_.major; }
  uint16_t Minor() const { return numbers_.minor; }
  uint16_t Release() const { return numbers_.release; }
  uint16_t Build() const { return numbers_.build; }

 private:
  std::string version_text_;
  TFileVersionNumbers numbers_;
};

}  // namespace kelm::mail
