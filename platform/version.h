// Version of the platform layer.
#pragma once

namespace kelm::plat {

// "major.minor.patch" of libkelmplat.
const char* Version();

}  // namespace kelm::plat
