/*
 * Builds the stop conditions the polls test and paces repeated requests on ticks counted from the
 * Pacer's construction.
 */
#include "transport/pacer.h"

#include "transport/transport_state.h"

namespace dactyl::link {

StopCondition stop_on_cancel() {
  return {[](const void*) { return CancelRequested.load() != 0; }, nullptr};
}

StopCondition stop_when_reader_closed() {
  return {[](const void*) { return DeviceHandle.load() == nullptr; }, nullptr};
}

Pacer::Pacer(std::uint32_t period_ms, std::optional<std::uint32_t> limit_ms, StopCondition stop)
    : period_ms_(period_ms), limit_ms_(limit_ms), stop_(stop), start_(clock().now_ms()) {}

std::uint64_t Pacer::elapsed_ms() const { return clock().now_ms() - start_; }

Pacer::Slot Pacer::next() {
  Clock& time = clock();
  for (;;) {
    // Tested before anything else, so a stop wins over the first slot and over a time-up.
    if (stop_()) return Slot::Stopped;
    if (first_) {
      first_ = false;
      return Slot::Go;
    }
    const std::uint64_t elapsed = time.now_ms() - start_;
    if (limit_ms_ && elapsed > *limit_ms_) return Slot::TimeUp;
    // Example with 100 ms ticks: the first request returns at 50 ms, tick 0 equals last_tick_, so
    // next() waits until 100; had it returned at 250 ms, tick 2 differs and the next request goes
    // at once.
    const std::uint64_t tick = elapsed / period_ms_;
    if (tick != last_tick_) {
      last_tick_ = tick;
      return Slot::Go;
    }
    // Wakes at the next tick boundary, or earlier once the stop condition holds after a wake();
    // the loop then tests everything again.
    time.wait_until(start_ + (last_tick_ + 1) * period_ms_, stop_);
  }
}

}  // namespace dactyl::link
