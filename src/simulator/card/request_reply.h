// One request as the card sees it, and its reply. The command block and the
// status block keep their single definition in the library's frames.h; this
// file only adds the card's side of a transfer (direction, length, data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frames.h"
#include "protocol/commands.h"

namespace dactyl::sim {

// Status 6 outside matching: a check or calibration found a fault; result
// byte 2 says which.
inline constexpr std::uint8_t kStatusCheckFailed = 6;

// A command code or command byte as messages show it: "0x3B".
inline std::string hex_byte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value));
  return text;
}

enum class Direction : std::uint8_t { ToDevice = 0, FromDevice = 1 };

struct Request {
  link::CommandBlock command;
  Direction direction = Direction::FromDevice;
  std::uint32_t length = 0;        // the host's transfer length
  std::vector<std::uint8_t> data;  // what the host sent (ToDevice only)
  // The host's time-out in seconds. Every request from a connection carries
  // one; a request made in-process without one is not checked for it.
  std::optional<std::uint32_t> timeout_seconds;

  std::uint8_t code() const { return command.code(); }
  std::uint8_t stage() const { return command.stage(); }
  std::uint8_t byte(std::size_t index) const { return command[index]; }
  std::uint16_t u16(std::size_t index) const {
    return static_cast<std::uint16_t>(command[index] | command[index + 1] << 8);
  }

  // A data-in request of `length` bytes (8 = a status request).
  static Request in(const link::CommandBlock& command, std::uint32_t length = link::StatusBlock::kSize,
                    std::optional<std::uint32_t> timeout_seconds = std::nullopt) {
    return Request{command, Direction::FromDevice, length, {}, timeout_seconds};
  }
  static Request out(const link::CommandBlock& command, std::vector<std::uint8_t> data,
                     std::optional<std::uint32_t> timeout_seconds = std::nullopt) {
    const auto length = static_cast<std::uint32_t>(data.size());
    return Request{command, Direction::ToDevice, length, std::move(data), timeout_seconds};
  }
};

struct Reply {
  // Injected faults that end the connection instead of answering: the first
  // half of the reply frame is sent, or the reader is unplugged (nothing sent).
  enum class Hangup : std::uint8_t { None, MidFrame, Unplug };

  bool carried_out = true;
  bool silent = false;             // send nothing at all (an injected fault)
  std::vector<std::uint8_t> data;  // data-in only; cut to the host's length on the way out
  Hangup hangup = Hangup::None;
};

inline Reply status_reply(std::uint8_t code, std::uint8_t status, std::initializer_list<std::uint8_t> result = {}) {
  link::StatusBlock block;
  block.echo = code;
  block.status = status;
  std::size_t i = 0;
  for (auto b : result)
    if (i < block.result.size()) block.result[i++] = b;
  auto raw = block.serialize();
  return Reply{true, false, {raw.begin(), raw.end()}};
}

// A status block whose result bytes 2..7 are given as an array.
inline Reply status_reply(std::uint8_t code, std::uint8_t status, const std::array<std::uint8_t, 6>& result) {
  link::StatusBlock block;
  block.echo = code;
  block.status = status;
  block.result = result;
  auto raw = block.serialize();
  return Reply{true, false, {raw.begin(), raw.end()}};
}

inline Reply ok_reply(std::uint8_t code, std::initializer_list<std::uint8_t> result = {}) {
  return status_reply(code, link::CODE_OK, result);
}
inline Reply error_reply(std::uint8_t code) { return status_reply(code, link::CODE_ERROR); }
inline Reply busy_reply(std::uint8_t code) { return status_reply(code, link::CODE_BUSY); }

// The request could not be carried out (the host sees a failed device-control call).
inline Reply failed_reply() { return Reply{false, false, {}}; }
// Carried out with no data (the answer to a data-out request).
inline Reply accepted_reply() { return Reply{}; }
inline Reply data_reply(std::vector<std::uint8_t> data) { return Reply{true, false, std::move(data)}; }

}  // namespace dactyl::sim
