// HTML hit views (stand-in: the snippet build that Init_Instance and
// KELM_Multiplex code 39 make; the hit-view module replaces this file).
#pragma once

namespace kelm {

void Htmlview_Build_Hit_Snippets();

}  // namespace kelm
