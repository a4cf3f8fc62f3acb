// Checks a request against what its route expects.
#include "simulator/card/routes.h"

namespace dactyl::sim {

namespace {

// The lengths the request may have, as a list (empty: any length).
std::vector<std::uint32_t> allowed_lengths(const Length& length, const Request& r, const CardConfig& config) {
  const auto picture = static_cast<std::uint32_t>(config.image_bytes());
  // pixels is width times height; picture comes from config.image_bytes.
  const auto pixels = static_cast<std::uint32_t>(config.width * config.height);
  switch (length.kind) {
    case Length::Kind::Exactly:
      // An Exactly length may name a second allowed value in other; 0 there means only one length.
      if (length.other != 0) return {length.bytes, length.other};
      return {length.bytes};
    case Length::Kind::Image: return {picture};
    // One or two bytes per pixel: a 160 by 160 sensor allows 25600 or 51200.
    case Length::Kind::Upload: return {pixels, 2 * pixels};
    case Length::Kind::Block: {
      // Bytes 4 and 5 of the command block, low byte first, give the block size; a data-in request
      // also carries two more bytes, so n = 64 allows 64 out or 66 in.
      const std::uint32_t n = r.u16(4);
      return {r.direction == Direction::ToDevice ? n : n + 2};
    }
    case Length::Kind::Challenge:
      // With byte 3 equal to 8 the transfer is 8 or 9 bytes; any other value takes a secure block
      // plus 2.
      if (r.byte(3) == 8) return {8, 9};
      return {static_cast<std::uint32_t>(protocol::kSecureBlockSize) + 2};
    case Length::Kind::Any: return {};
  }
  return {};
}

// Joins the values with " or ", so {8, 9} reads "8 or 9"; an empty list gives an empty string.
std::string either(const std::vector<std::uint32_t>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += " or ";
    text += std::to_string(values[i]);
  }
  return text;
}

std::string allowed_timeouts(Timeouts timeouts) {
  std::vector<std::uint32_t> values;
  // Lists only the allowed time-outs from 0 to 31 seconds.
  for (std::uint32_t s = 0; s < 32; ++s)
    if (timeouts.allows(s)) values.push_back(s);
  return either(values);
}

}  // namespace

std::optional<Refusal> check_request(const Expect& expect, const Request& r, const CardConfig& config) {
  // The command block first: a block the firmware does not recognise is an
  // unknown command, whatever its transfer looks like.
  for (std::size_t i = 3; i < protocol::CommandBlock::kSize; ++i) {
    // A set bit in params marks a byte that carries a parameter, so its value is not checked.
    if (expect.params >> i & 1u) continue;
    const auto value = r.byte(i);
    // Byte 3 may be pinned to one or two values; any other byte that is not a parameter must be 0.
    if (i == 3 && expect.byte3) {
      if (value == *expect.byte3 || (expect.byte3_other && value == *expect.byte3_other)) continue;
      std::string wanted = hex_byte(*expect.byte3) + (expect.byte3_other ? " or " + hex_byte(*expect.byte3_other) : "");
      return Refusal{Refusal::Answer::UnknownCommand,
                     "byte 3 of the command block is " + hex_byte(value) + ", the command takes " + wanted};
    }
    if (value != 0)
      return Refusal{Refusal::Answer::UnknownCommand, "byte " + std::to_string(i) + " of the command block is " +
                                                          hex_byte(value) + ", the command leaves it 0"};
  }
  const auto lengths = allowed_lengths(expect.length, r, config);
  // An empty list means any length passes; otherwise the length must equal one of the listed
  // values.
  bool length_ok = lengths.empty();
  for (auto n : lengths) length_ok = length_ok || r.length == n;
  if (!length_ok)
    return Refusal{Refusal::Answer::Fail,
                   "transfer length " + std::to_string(r.length) + ", the command takes " + either(lengths)};
  // The time-out is checked only when the request carries one, so in-process requests skip it.
  if (r.timeout_seconds && !expect.timeouts.allows(*r.timeout_seconds))
    return Refusal{Refusal::Answer::Fail, "time-out " + std::to_string(*r.timeout_seconds) + " s, the command takes " +
                                              allowed_timeouts(expect.timeouts) + " s"};
  return std::nullopt;
}

}  // namespace dactyl::sim
