/*
 * Supplies the default Clock, built on std::chrono::steady_clock, and the process-wide switch that
 * lets a test install its own. clock() returns whatever set_clock() last stored, else a
 * SystemClock built on first use, whose zero is the moment it was built. wait_until() and wake()
 * share one mutex and condition variable, so a stop condition made true before wake() is seen by
 * every waiter.
 */
#include "transport/clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dactyl::link {

namespace {

class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start_).count());
  }

  void sleep_ms(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void wait_until(std::uint64_t deadline_ms, StopCondition stop) override {
    // The deadline is counted from start_, the same zero now_ms() uses, so a deadline_ms taken
    // from now_ms() lines up with the steady clock.
    auto deadline = start_ + std::chrono::milliseconds(deadline_ms);
    std::unique_lock lock(mutex_);
    // Sleeping instead of spinning: a poll costs nothing between its ticks,
    // and wake() lets a cancel cut the wait short.
    wakeup_.wait_until(lock, deadline, stop);
  }

  // Taking and releasing the mutex before notifying means a waiter that has tested its stop
  // condition but not yet blocked cannot miss this notification.
  void wake() override {
    { std::lock_guard lock(mutex_); }
    wakeup_.notify_all();
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex mutex_;
  std::condition_variable wakeup_;
};

SystemClock& system_clock() {
  static SystemClock instance;
  return instance;
}

std::atomic<Clock*> current{nullptr};

}  // namespace

Clock& clock() {
  Clock* c = current.load(std::memory_order_acquire);
  return c != nullptr ? *c : system_clock();
}

void set_clock(Clock* replacement) { current.store(replacement, std::memory_order_release); }

}  // namespace dactyl::link
