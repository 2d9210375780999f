// The library's version resource: ELF has none, so the block a Windows
// resource compiler would make is kept here as data, where the version
// reader (mailstore/file_version.h) finds it by its signature. The numbers
// come from the build (the project's version: major.minor.0.patch).
#include <cstdint>

namespace {

constexpr uint32_t kMajor = KELMU_VERSION_MAJOR;
constexpr uint32_t kMinor = KELMU_VERSION_MINOR;
constexpr uint32_t kRelease = 0;
constexpr uint32_t kBuild = KELMU_VERSION_BUILD;
constexpr uint32_t kHigh = kMajor << 16 | kMinor;
constexpr uint32_t kLow = kRelease << 16 | kBuild;

#define KELMU_LE32(v) \
  static_cast<uint8_t>(v), static_cast<uint8_t>((v) >> 8), static_cast<uint8_t>((v) >> 16), \
      static_cast<uint8_t>((v) >> 24)
#define KELMU_UTF16(c) static_cast<uint8_t>(c), 0

// VS_VERSIONINFO with its fixed part and no children (layout in file_version.h).
alignas(4) __attribute__((used)) const uint8_t kVersionResource[92] = {
    92, 0, 52, 0, 0, 0,  // length, value length, type (binary)
    KELMU_UTF16('V'), KELMU_UTF16('S'), KELMU_UTF16('_'), KELMU_UTF16('V'), KELMU_UTF16('E'),
    KELMU_UTF16('R'), KELMU_UTF16('S'), KELMU_UTF16('I'), KELMU_UTF16('O'), KELMU_UTF16('N'),
    KELMU_UTF16('_'), KELMU_UTF16('I'), KELMU_UTF16('N'), KELMU_UTF16('F'), KELMU_UTF16('O'),
    0, 0,  // the key's NUL
    0, 0,  // padding to the value
    KELMU_LE32(0xFEEF04BDu), KELMU_LE32(0x00010000u), KELMU_LE32(kHigh), KELMU_LE32(kLow),
    KELMU_LE32(kHigh), KELMU_LE32(kLow),
    KELMU_LE32(0x3Fu),         // flags mask
    KELMU_LE32(0u),            // flags
    KELMU_LE32(0u),            // OS: none of the Windows ones
    KELMU_LE32(2u),            // type: a library
    KELMU_LE32(0u), KELMU_LE32(0u), KELMU_LE32(0u)};

#undef KELMU_LE32
#undef KELMU_UTF16

}  // namespace
