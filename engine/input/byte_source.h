// The byte source of the open document: 1,024-byte blocks refilled from the
// document file, from one stream of a compound file, or from the input as
// converted to the engine's code page at open.
#pragma once

#include <cstdint>

#include "engine/input/reader_state.h"

namespace kelm {

// Reads the next block; returns the I/O result (0 ok).
int Rdr_Fill_Buffer();
// The next byte into CurrentChar; 26 at the end (repeated).
void Rdr_Next_Byte();
uint16_t Rdr_Next_Word();  // low byte first
uint32_t Rdr_Next_Long();  // low word first
// Line-builder state: indent 1, attribute 2, hanging indent 1.
void Rdr_Reset_Line_State();
// Positions the source (file, stream or converted input) at a byte offset
// and reads the block there.
void Rdr_Position(int64_t offset);

}  // namespace kelm
