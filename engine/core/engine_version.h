// The engine's version and build number: Init_Instance hands them to the host
// in TInstanceInfo, and the find's summary names the version.
#pragma once

#include <cstdint>

namespace kelm {

constexpr char kEngineVersionText[] = "6.02";
constexpr int16_t kEngineBuild = 1364;

}  // namespace kelm
