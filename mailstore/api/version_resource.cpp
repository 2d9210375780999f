// The mail-store library's version block (platform/version_block.h). The
// numbers come from the build (the project's version: major.minor.0.patch).
#include "platform/version_block.h"

namespace {

[[gnu::used]] constexpr auto kVersionResource = kelm::plat::VersionBlock(
    KELMU_VERSION_MAJOR, KELMU_VERSION_MINOR, 0, KELMU_VERSION_BUILD, kelm::plat::kVersionFileLibrary);

}  // namespace
