#include "platform/win/clock.h"

#include <cerrno>
#include <ctime>

namespace kelm::plat {

namespace {

// CLOCK_BOOTTIME counts time asleep too, as the tick count since start does.
class SystemClock : public Clock {
 public:
  uint64_t NowMs() override {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  void SleepMs(uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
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
