// The update scan's walk of the Lotus Notes databases of KELM.NOT.
#pragma once

namespace kelm {

void Scan_Notes_Sources();

}  // namespace kelm
