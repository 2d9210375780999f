// The viewer format set: the formats the outside viewer shows, which are also
// the formats that rich HTML conversion applies to.
#pragma once

#include <cstdint>

namespace kelm {

// {2, 6, 20, 25, 30, 42, 49, 52, 57} and every number of at most 71 in the
// comma-separated user value OPTIONS "EXTRAWYSIWYG" (read once, at the first
// test). False above 71.
bool Wys_Is_Viewer_Format(int format);

// Builds the set again from the settings store.
void Wys_Read_Extra_Formats();

}  // namespace kelm
