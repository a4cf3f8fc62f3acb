#include "transport/device_io.h"

#include "platform/platform.h"

namespace dactyl::link {

bool transfer(void* handle, const CommandBlock& command, Direction direction, void* buffer,
              std::uint32_t length, std::uint32_t timeout_seconds) {
  PassThroughRequest request(command, direction, buffer, length, timeout_seconds);
  return platform::device_control(handle, request);
}

}  // namespace dactyl::link
