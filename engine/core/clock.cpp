#include "engine/core/clock.h"

#include "platform/win/clock.h"

namespace kelm {

int32_t Clock_Dos_Ticks() { return plat::GetDosTicks(); }
int32_t Clock_Ticks() { return Clock_Dos_Ticks(); }
int32_t Clock_Milliseconds() { return plat::GetTickCount55(); }

void Clock_Delay_Ms(uint16_t n) {
  const int32_t first = Clock_Milliseconds();
  // The difference keeps the wait finite when the counter wraps meanwhile.
  while (Clock_Elapsed(first, Clock_Milliseconds()) <= n) plat::Sleep(1);
}

}  // namespace kelm
