// A controlled clock: time moves only when the code under test sleeps or the
// scripted device spends time, so tick timing is checked exactly.
#pragma once

#include <algorithm>
#include <atomic>

#include "transport/clock.h"

namespace dactyl::test {

class FakeClock final : public link::Clock {
 public:
  std::uint64_t now_ms() override { return now_.load(); }
  void sleep_ms(std::uint32_t ms) override { advance(ms); }
  void wait_until(std::uint64_t deadline_ms, const std::atomic<std::uint8_t>* interrupt) override {
    if (interrupt != nullptr && interrupt->load() != 0) return;
    std::uint64_t current = now_.load();
    while (current < deadline_ms && !now_.compare_exchange_weak(current, deadline_ms)) {
    }
  }
  void wake() override {}
  void advance(std::uint64_t ms) { now_.fetch_add(ms); }

 private:
  std::atomic<std::uint64_t> now_{1000};
};

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
 public:
  ScopedFakeClock() { link::set_clock(&clock_); }
  ~ScopedFakeClock() { link::set_clock(nullptr); }
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
};

}  // namespace dactyl::test
