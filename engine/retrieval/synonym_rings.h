// Synonym rings (stand-in: the release Close_Instance makes).
#pragma once

namespace kelm {

void Synring_Release();

}  // namespace kelm
