// One request on a handle: builds the pass-through block and hands it to the
// platform. Every command of the library goes through here.
#pragma once

#include <cstdint>

#include "protocol/frames.h"
#include "platform/pass_through_request.h"

namespace dactyl::link {

// True when the request was carried out; the reply is not interpreted. With
// `moved`, it receives the bytes the device moved.
bool transfer(void* handle, const protocol::CommandBlock& command, Direction direction, void* buffer,
              std::uint32_t length, std::uint32_t timeout_seconds, std::uint32_t* moved = nullptr);

// The same, for a call whose waits share one deadline (`deadline_ms` on the
// library clock): the request is not sent once the deadline has passed, the
// host waits for it no longer than the time left, and an answer that comes
// after the deadline counts as none.
bool transfer_by(std::uint64_t deadline_ms, void* handle, const protocol::CommandBlock& command, Direction direction,
                 void* buffer, std::uint32_t length, std::uint32_t timeout_seconds);

inline bool receive(void* handle, const protocol::CommandBlock& command, void* buffer, std::uint32_t length,
                    std::uint32_t timeout_seconds) {
  return transfer(handle, command, Direction::FromDevice, buffer, length, timeout_seconds);
}
// Receives exactly `length` bytes: an image. A reply of another length is a
// failed request, never a shorter image padded with what the buffer held.
inline bool receive_whole(void* handle, const protocol::CommandBlock& command, void* buffer, std::uint32_t length,
                          std::uint32_t timeout_seconds) {
  std::uint32_t moved = 0;
  return transfer(handle, command, Direction::FromDevice, buffer, length, timeout_seconds, &moved) && moved == length;
}
inline bool send(void* handle, const protocol::CommandBlock& command, void* buffer, std::uint32_t length,
                 std::uint32_t timeout_seconds) {
  return transfer(handle, command, Direction::ToDevice, buffer, length, timeout_seconds);
}

}  // namespace dactyl::link
