// Navigation of a document that the outside viewer shows: hits, annotations,
// pages, the end and the viewer's progress, by messages to its window and the
// hit positions that the viewer bridge collects while the text arrives.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kelm {

// WYSIWYG_Multiplex's work. Code 10 sets the one-shot switches of the next
// Open_Document; every other code makes the handle's slot current first.
void Viewer_Multiplex(int32_t handle, int16_t code, intptr_t* p);

// The hit references (paragraph, word) of the open document that the viewer
// marks: its hit list, in reading order (installed in the viewer bridge).
std::vector<std::pair<int32_t, int32_t>> Viewer_Hit_References();

}  // namespace kelm
