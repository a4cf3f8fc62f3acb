// The one rhythm of every repeated request: ticks of a fixed period counted
// from the start. The first request goes out at once, each later one at the
// next tick that has not seen one, so a request slower than a tick is
// followed at once. Between ticks the caller sleeps on the library clock,
// and a stop condition (a cancel, a closed reader) cuts the sleep short.
#pragma once

#include <cstdint>
#include <optional>

#include "transport/clock.h"

namespace dactyl::link {

inline constexpr std::uint32_t kTickMs = 100;

// Stops when the cancel flag is raised.
StopCondition stop_on_cancel();
// Stops when the current reader is closed.
StopCondition stop_when_reader_closed();

class Pacer {
 public:
  enum class Slot { Go, TimeUp, Stopped };

  explicit Pacer(std::uint32_t period_ms = kTickMs, std::optional<std::uint32_t> limit_ms = std::nullopt,
                 StopCondition stop = {});

  // Waits for the next request slot. TimeUp once the limit has passed (no
  // request goes out later than `limit_ms` after the start); Stopped as soon
  // as the stop condition holds, before or during the wait.
  Slot next();
  // Milliseconds since the start.
  std::uint64_t elapsed_ms() const;

 private:
  std::uint32_t period_ms_;
  std::optional<std::uint32_t> limit_ms_;
  StopCondition stop_;
  std::uint64_t start_;
  std::uint64_t last_tick_ = 0;
  bool first_ = true;
};

}  // namespace dactyl::link
