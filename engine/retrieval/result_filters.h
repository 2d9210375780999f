// Result filters (stand-in: the release of the authorisation module that
// Close_Instance makes).
#pragma once

namespace kelm {

void Qry_Release_Auth_Library();

}  // namespace kelm
