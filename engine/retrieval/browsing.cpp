// Stand-in until browsing lands.
#include "engine/retrieval/browsing.h"

namespace kelm {

void Browse_Close_Slot(int16_t) {}

}  // namespace kelm
