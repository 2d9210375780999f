// The engine library's version block (platform/version_block.h): the
// numbers Init_Instance gives its hosts, as file version 6.2.0.build.
#include "engine/core/engine_version.h"
#include "platform/version_block.h"

namespace {

[[gnu::used]] constexpr auto kVersionResource =
    kelm::plat::VersionBlock(kelm::kEngineVersionMajor, kelm::kEngineVersionMinor, 0,
                             static_cast<uint16_t>(kelm::kEngineBuild), kelm::plat::kVersionFileLibrary);

}  // namespace
