// Navigation of a document that the outside viewer shows: hits, annotations,
// pages, the end and the viewer's progress, by messages to its window and the
// hit positions that the viewer bridge collects while the text arrives.
#pragma once

#include <cstdint>

namespace kelm {

// WYSIWYG_Multiplex's work. Code 10 sets the one-shot switches of the next
// Open_Document; every other code makes the handle's slot current first.
void Viewer_Multiplex(int32_t handle, int16_t code, intptr_t* p);

}  // namespace kelm
