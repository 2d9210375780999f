// Lanes of a four-lane compare mask (_mm_movemask_ps): counted from a table
// in one constant, since std::popcount without a target flag for it is a call
// into the compiler's run-time library, once every four references in the
// lists' counting loops.
#pragma once

#include <bit>

namespace kelm {

// The lanes set in mask (0..15), nibble k of the constant holding k's count.
constexpr int Lanes_Set(int mask) { return static_cast<int>((0x4332322132212110ull >> (4 * (mask & 15))) & 15); }

constexpr bool Lanes_Table_Holds() {
  for (unsigned m = 0; m < 16; ++m)
    if (Lanes_Set(static_cast<int>(m)) != std::popcount(m)) return false;
  return true;
}
static_assert(Lanes_Table_Holds(), "a lane count in the table is wrong");

// The lanes clear in mask.
constexpr int Lanes_Clear(int mask) { return 4 - Lanes_Set(mask); }

}  // namespace kelm
