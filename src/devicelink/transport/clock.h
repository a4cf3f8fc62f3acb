// The library's one monotonic millisecond clock and its waits. Tests swap in
// a controlled clock so tick timing can be checked without real waiting.
#pragma once

#include <cstdint>

namespace dactyl::link {

// A non-owning stop condition for a wait: a plain function of one context
// pointer, so a wait never allocates and cannot throw.
struct StopCondition {
  bool (*test)(const void* context) = nullptr;
  const void* context = nullptr;

  bool operator()() const { return test != nullptr && test(context); }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the process started.
  virtual std::uint64_t now_ms() = 0;
  virtual void sleep_ms(std::uint32_t ms) = 0;
  // Waits until now_ms() reaches `deadline_ms`, or until `stop` holds after a
  // wake(). Returns at once if it already holds.
  virtual void wait_until(std::uint64_t deadline_ms, StopCondition stop) = 0;
  // Wakes every wait_until() so it tests its stop condition again.
  virtual void wake() = 0;
};

Clock& clock();
// Replaces the clock (tests only); nullptr restores the system clock.
void set_clock(Clock* replacement);

}  // namespace dactyl::link
