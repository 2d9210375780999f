// The engine's version and build number: Init_Instance hands them to the host
// in TInstanceInfo, and the find's summary names the version.
#pragma once

#include <cstdint>

namespace kelm {

constexpr char kEngineVersionText[] = "6.02";
constexpr int16_t kEngineBuild = 1364;
// The text's numbers, as the library's version block carries them.
constexpr uint16_t kEngineVersionMajor = 6;
constexpr uint16_t kEngineVersionMinor = 2;
static_assert(kEngineVersionText[0] - '0' == kEngineVersionMajor &&
                  (kEngineVersionText[2] - '0') * 10 + kEngineVersionText[3] - '0' == kEngineVersionMinor,
              "the version text and its numbers differ");

}  // namespace kelm
