// The engine's 55-millisecond clock (an 18.2-per-second tick) and its wait.
//
// The clock reads milliseconds since the system started from a source that
// tests replace, so that waits need no real time. Readings are kept in 64 bits
// inside; the 32-bit entries wrap as the platform's counters do, and
// differences of them are meant to be taken modulo 2^32.
#pragma once

#include <cstdint>

namespace kelm {

// Milliseconds since the system started, and the idle step a wait takes
// between two readings (the platform's Sleep; a fake clock advances itself).
struct ClockSource {
  int64_t (*now_ms)(void* ctx) = nullptr;
  void (*idle)(void* ctx) = nullptr;
  void* ctx = nullptr;
};
// Process-wide; an empty source restores the system clock.
void Clock_Set_Source(const ClockSource& source);

int32_t Clock_Dos_Ticks();  // milliseconds since start / 55
int32_t Clock_Ticks();      // the same value
// Clock_Dos_Ticks * 55: milliseconds in steps of 55 (wraps at 2^32).
int32_t Clock_Milliseconds();
// The same reading without wrap, for elapsed-time tests.
int64_t Clock_Milliseconds64();

// Waits until the clock reads more than its first reading + n (so up to the
// next 55-millisecond step after n), idling between readings.
void Clock_Delay_Ms(uint16_t n);

}  // namespace kelm
