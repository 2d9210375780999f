#include "engine/core/clock.h"

#include <time.h>

#include <mutex>

namespace kelm {

namespace {

int64_t SystemNowMs(void*) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemIdle(void*) {
  // A short sleep instead of spinning: the wait's resolution is 55 ms anyway.
  timespec ts{0, 1000000};
  nanosleep(&ts, nullptr);
}

std::mutex g_mu;
ClockSource g_source{SystemNowMs, SystemIdle, nullptr};

ClockSource Source() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_source;
}

int64_t Ticks64(const ClockSource& s) { return s.now_ms(s.ctx) / 55; }

}  // namespace

void Clock_Set_Source(const ClockSource& source) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (source.now_ms) {
    g_source = source;
    if (!g_source.idle) g_source.idle = SystemIdle;
  } else {
    g_source = ClockSource{SystemNowMs, SystemIdle, nullptr};
  }
}

int32_t Clock_Dos_Ticks() { return static_cast<int32_t>(static_cast<uint32_t>(Ticks64(Source()))); }
int32_t Clock_Ticks() { return Clock_Dos_Ticks(); }

int32_t Clock_Milliseconds() {
  return static_cast<int32_t>(static_cast<uint32_t>(Ticks64(Source()) * 55));
}

int64_t Clock_Milliseconds64() { return Ticks64(Source()) * 55; }

void Clock_Delay_Ms(uint16_t n) {
  const ClockSource s = Source();
  const int64_t until = Ticks64(s) * 55 + n;
  while (Ticks64(s) * 55 <= until) s.idle(s.ctx);
}

}  // namespace kelm
