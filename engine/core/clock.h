// The engine's 55-millisecond clock (an 18.2-per-second tick) and its wait,
// read from the platform's tick count; tests install the platform's test clock
// (kelm::plat::ScopedClock), so waits take no real time.
//
// The readings are 32-bit and wrap as the platform's tick count does; compare
// them by their difference modulo 2^32, as Clock_Delay_Ms does.
#pragma once

#include <cstdint>

namespace kelm {

int32_t Clock_Dos_Ticks();  // milliseconds since the system started / 55
int32_t Clock_Ticks();      // the same value
// Clock_Dos_Ticks * 55: milliseconds in steps of 55.
int32_t Clock_Milliseconds();

// Milliseconds elapsed from reading `since` to reading `now` of
// Clock_Milliseconds, correct across a wrap of the counter.
inline uint32_t Clock_Elapsed(int32_t since, int32_t now) {
  return static_cast<uint32_t>(now) - static_cast<uint32_t>(since);
}

// Reads the clock once, then again and again until the reading is more than
// the first + n (so up to the next 55-millisecond step after n), sleeping a
// millisecond between readings on the caller's thread.
void Clock_Delay_Ms(uint16_t n);

}  // namespace kelm
