// Saved-query tree (stand-in: the release Close_Instance makes).
#pragma once

namespace kelm {

void SCT_Store_Release();

}  // namespace kelm
