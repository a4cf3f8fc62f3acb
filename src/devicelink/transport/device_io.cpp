/*
 * Sends one pass-through request on a handle, either with the request's own time-out or with its
 * wait cut to what is left of a shared deadline. Both paths hold the handle through HandleInUse
 * for the whole call, so a close asked for meanwhile waits for them, and a close asked for earlier
 * stops the request before it goes out.
 */
#include "transport/device_io.h"

#include "platform/platform.h"
#include "transport/clock.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CommandBlock;

bool transfer(void* handle, const CommandBlock& command, Direction direction, void* buffer, std::uint32_t length,
              std::uint32_t timeout_seconds, std::uint32_t* moved) {
  PassThroughRequest request(command, direction, buffer, length, timeout_seconds);
  const HandleInUse in_use(handle);
  if (in_use.closing()) return false;
  const bool carried_out = platform::device_control(handle, request);
  if (moved != nullptr) *moved = request.length();
  return carried_out;
}

bool transfer_by(std::uint64_t deadline_ms, void* handle, const CommandBlock& command, Direction direction,
                 void* buffer, std::uint32_t length, std::uint32_t timeout_seconds) {
  const std::uint64_t now = clock().now_ms();
  if (now >= deadline_ms) return false;
  PassThroughRequest request(command, direction, buffer, length, timeout_seconds);
  const std::uint64_t left = deadline_ms - now;
  // Example: with 2500 ms left and a 10 s time-out the host waits at most 2500 ms; with 12 s left
  // the request keeps its own 10 s.
  if (left < std::uint64_t{timeout_seconds} * 1000) request.limit_wait_ms(static_cast<std::uint32_t>(left));
  const HandleInUse in_use(handle);
  if (in_use.closing()) return false;
  const bool carried_out = platform::device_control(handle, request);
  // A reply that arrives after the deadline fails the call even though the device carried it out.
  return carried_out && clock().now_ms() <= deadline_ms;
}

}  // namespace dactyl::link
