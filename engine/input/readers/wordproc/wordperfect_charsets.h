// The character-set maps of WordPerfect extended characters: a character is
// named by (set, index), and five sets map to single bytes of the engine's
// code page (box drawing and symbols as their OEM bytes). Shared by the
// WordPerfect 5 and WordPerfect 6 readers.
#pragma once

#include <cstdint>

namespace kelm {

// The byte of character `index` of set `set`; -1 when the set is not mapped
// or the index lies outside its range (the typographic set has a shorter
// range in WordPerfect 5). Set 0 is the byte itself. An entry of 0 maps to
// nothing.
int Wpf_Map_Extended(uint8_t set, uint8_t index, bool version6);

}  // namespace kelm
