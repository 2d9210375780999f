// Stand-in until the hit views land.
#include "engine/retrieval/hit_views.h"

namespace kelm {

void Htmlview_Build_Hit_Snippets() {}

}  // namespace kelm
