// The retry bookkeeping both polls share (PolledExchange and the status poll):
// a failed transfer is tried again at the next tick for at most a bound from
// the first failure in a row; without a bound, the first failure is final.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "transport/deadlines.h"

namespace dactyl::link {

class TransferRetry {
 public:
  explicit TransferRetry(std::optional<std::uint32_t> bound_ms) noexcept : bound_ms_(bound_ms) {}

  // The poll's busy deadline for a request time-out: a bound on retried
  // failures is never cut shorter by it.
  std::uint32_t deadline_ms(std::uint32_t timeout_seconds) const noexcept {
    return std::max(busy_deadline_ms(timeout_seconds), bound_ms_.value_or(0));
  }

  // A transfer sent at `sent_at_ms` failed; true when the poll tries again at
  // the next tick, false when the failure ends it.
  bool retry_after_failure(std::uint64_t sent_at_ms, std::uint64_t now_ms) noexcept {
    if (!bound_ms_) return false;
    if (!failing_) failing_since_ms_ = sent_at_ms;
    failing_ = true;
    return now_ms - failing_since_ms_ < *bound_ms_;
  }

  // A transfer went through: the next failure starts a new run.
  void succeeded() noexcept { failing_ = false; }

 private:
  std::optional<std::uint32_t> bound_ms_;
  bool failing_ = false;  // since failing_since_ms_, every transfer failed
  std::uint64_t failing_since_ms_ = 0;
};

}  // namespace dactyl::link
