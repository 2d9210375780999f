// libcurl's process-wide set-up, made once for every client of the layer.
#pragma once

namespace kelm::plat {

// True once libcurl is set up (the first call does it; later calls only say).
bool Curl_Global_Ready();

}  // namespace kelm::plat
