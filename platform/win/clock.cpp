#include "platform/win/clock.h"

#include <sched.h>

#include <cerrno>
#include <ctime>

namespace kelm::plat {

namespace {

int64_t Nanoseconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The tick count counts time asleep too, as CLOCK_BOOTTIME does. Indexing
// reads it for every word, so it comes from the coarse monotonic clock (the
// kernel's last timer interrupt, a few ms old at most: finer than the tick
// count's own 10 to 16 ms steps elsewhere), a memory read where the precise
// clocks read the time-stamp counter; the time asleep is added as an offset
// read again once a second. The offset only grows, so readings never go back.
class SystemClock : public Clock {
 public:
  uint64_t NowMs() override {
    const int64_t coarse = Nanoseconds(CLOCK_MONOTONIC_COARSE);
    int64_t offset = offset_ns_.load(std::memory_order_relaxed);
    if (coarse >= next_check_ns_.load(std::memory_order_relaxed)) {
      const int64_t boot = Nanoseconds(CLOCK_BOOTTIME);
      const int64_t asleep = boot - Nanoseconds(CLOCK_MONOTONIC);
      if (asleep > offset) {
        offset = asleep;
        offset_ns_.store(offset, std::memory_order_relaxed);
      }
      next_check_ns_.store(coarse + 1000000000, std::memory_order_relaxed);
    }
    return static_cast<uint64_t>(coarse + offset) / 1000000u;
  }
  void SleepMs(uint32_t ms) override {
    // Sleep(0) gives up the rest of the time slice and goes on at once when
    // nothing else is ready; a nanosleep of 0 would wait out the timer slack.
    if (ms == 0) {
      sched_yield();
      return;
    }
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  std::atomic<int64_t> offset_ns_{0};
  std::atomic<int64_t> next_check_ns_{0};
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

Clock& Current() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_system_clock;
}

}  // namespace

uint64_t TestClock::NowMs() {
  uint64_t step = step_.load();
  return step ? now_.fetch_add(step) : now_.load();
}

void TestClock::SleepMs(uint32_t ms) {
  sleeps_.fetch_add(1);
  slept_ms_.fetch_add(ms);
  now_.fetch_add(ms);
}

Clock* SetClock(Clock* clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

uint32_t GetTickCount() { return static_cast<uint32_t>(Current().NowMs()); }

int32_t GetDosTicks() { return static_cast<int32_t>(GetTickCount() / 55u); }

int32_t GetTickCount55() {
  return static_cast<int32_t>(static_cast<uint32_t>(GetDosTicks()) * 55u);
}

void Sleep(uint32_t ms) { Current().SleepMs(ms); }

}  // namespace kelm::plat
