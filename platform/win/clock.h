// The tick count and Sleep. The engine's timing works on the old 55 ms timer:
// a tick count in milliseconds that advances in 55 ms steps. Both the clock
// and Sleep are injectable so that tests need not wait for real.
#pragma once

#include <atomic>
#include <cstdint>

namespace kelm::plat {

// Source of time for the tick count and Sleep.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start (the system's boot for the real clock).
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// A clock that stands still until told: Sleep advances it without waiting.
// SetStepPerRead makes every reading advance it too, so busy waits that only
// read the tick count come to an end.
class TestClock : public Clock {
 public:
  explicit TestClock(uint64_t start_ms = 0) : now_(start_ms) {}
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void Set(uint64_t ms) { now_.store(ms); }
  void Advance(uint64_t ms) { now_.fetch_add(ms); }
  void SetStepPerRead(uint64_t ms) { step_.store(ms); }
  uint64_t sleeps() const { return sleeps_.load(); }          // number of Sleep calls
  uint64_t slept_ms() const { return slept_ms_.load(); }      // their total

 private:
  std::atomic<uint64_t> now_;
  std::atomic<uint64_t> step_{0};
  std::atomic<uint64_t> sleeps_{0};
  std::atomic<uint64_t> slept_ms_{0};
};

// Installs a clock for the whole process; nullptr restores the system clock.
// Returns the previous one (nullptr for the system clock). The caller keeps
// ownership and must keep it alive while installed.
Clock* SetClock(Clock* clock);

// Milliseconds since the system started, wrapping at 2^32 as GetTickCount does.
uint32_t GetTickCount();

// The 55 ms timer: GetTickCount() / 55 (18.2 ticks per second).
int32_t GetDosTicks();

// GetDosTicks() * 55: milliseconds in 55 ms steps (wraps as a signed 32-bit
// value after about 24.8 days of uptime, as the engine's int32 arithmetic does).
int32_t GetTickCount55();

// Suspends the calling thread (through the installed clock).
void Sleep(uint32_t ms);

// Scoped installation of a clock for a test.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
  ~ScopedClock() { SetClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

}  // namespace kelm::plat
