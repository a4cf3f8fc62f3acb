// One request on a handle: builds the pass-through block and hands it to the
// platform. Every command of the library goes through here.
#pragma once

#include <cstdint>

#include "protocol/frames.h"
#include "platform/pass_through_request.h"

namespace dactyl::link {

// True when the request was carried out; the reply is not interpreted.
bool transfer(void* handle, const CommandBlock& command, Direction direction, void* buffer,
              std::uint32_t length, std::uint32_t timeout_seconds);

inline bool receive(void* handle, const CommandBlock& command, void* buffer, std::uint32_t length,
                    std::uint32_t timeout_seconds) {
  return transfer(handle, command, Direction::FromDevice, buffer, length, timeout_seconds);
}
inline bool send(void* handle, const CommandBlock& command, void* buffer, std::uint32_t length,
                 std::uint32_t timeout_seconds) {
  return transfer(handle, command, Direction::ToDevice, buffer, length, timeout_seconds);
}

}  // namespace dactyl::link
