// The library's one monotonic millisecond clock and its waits. Tests swap in
// a controlled clock so tick timing can be checked without real waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace dactyl::link {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the process started.
  virtual std::uint64_t now_ms() = 0;
  virtual void sleep_ms(std::uint32_t ms) = 0;
  // Waits until now_ms() reaches `deadline_ms`, or until `interrupt` (when
  // given) reads nonzero after a wake(). Returns at once if it already does.
  virtual void wait_until(std::uint64_t deadline_ms, const std::atomic<std::uint8_t>* interrupt) = 0;
  // Wakes every wait_until() so it re-reads its interrupt flag.
  virtual void wake() = 0;
};

Clock& clock();
// Replaces the clock (tests only); nullptr restores the system clock.
void set_clock(Clock* replacement);

}  // namespace dactyl::link
