// A controlled clock: time moves only when the code under test sleeps or the
// scripted device spends time, so tick timing is checked exactly. Tests whose
// library threads poll against each other give it a real pause per wait, so
// those threads yield instead of spinning through library time.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "transport/clock.h"

namespace dactyl::test {

class FakeClock final : public link::Clock {
 public:
  explicit FakeClock(std::chrono::milliseconds real_pause = {}) : real_pause_(real_pause) {}

  std::uint64_t now_ms() override { return now_.load(); }
  void sleep_ms(std::uint32_t ms) override {
    advance(ms);
    pause();
  }
  void wait_until(std::uint64_t deadline_ms, link::StopCondition stop) override {
    if (stop()) return;
    std::uint64_t current = now_.load();
    while (current < deadline_ms && !now_.compare_exchange_weak(current, deadline_ms)) {
    }
    pause();
  }
  void wake() override {}
  void advance(std::uint64_t ms) { now_.fetch_add(ms); }

 private:
  void pause() const {
    if (real_pause_.count() > 0) std::this_thread::sleep_for(real_pause_);
  }

  const std::chrono::milliseconds real_pause_;
  std::atomic<std::uint64_t> now_{1000};
};

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(std::chrono::milliseconds real_pause = {}) : clock_(real_pause) { link::set_clock(&clock_); }
  ~ScopedFakeClock() { link::set_clock(nullptr); }
  FakeClock& operator*() { return clock_; }
  FakeClock* operator->() { return &clock_; }

 private:
  FakeClock clock_;
};

}  // namespace dactyl::test
