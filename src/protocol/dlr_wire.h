// The wire format spoken between the library and a virtual reader. Built and
// parsed only here; the virtual reader's server uses the same header.
// All integers are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dactyl::protocol::dlr {

inline constexpr std::array<std::uint8_t, 4> kMagic{'D', 'L', 'R', '1'};
inline constexpr std::size_t kRequestHeaderSize = 32;
inline constexpr std::size_t kReplyHeaderSize = 12;
// No command moves more than a few hundred kilobytes; anything larger is a
// broken peer, refused before any allocation.
inline constexpr std::uint32_t kMaxTransfer = 4u << 20;

inline void put32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get32(const std::uint8_t* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}
inline bool has_magic(const std::uint8_t* at) {
  return at[0] == kMagic[0] && at[1] == kMagic[1] && at[2] == kMagic[2] && at[3] == kMagic[3];
}

struct RequestHeader {
  std::array<std::uint8_t, 16> command{};
  std::uint8_t direction = 0;  // 0 to the device, 1 from the device
  std::uint32_t length = 0;
  std::uint32_t timeout_seconds = 0;

  std::array<std::uint8_t, kRequestHeaderSize> encode() const {
    std::array<std::uint8_t, kRequestHeaderSize> raw{};
    for (std::size_t i = 0; i < 4; ++i) raw[i] = kMagic[i];
    for (std::size_t i = 0; i < 16; ++i) raw[4 + i] = command[i];
    raw[20] = direction;
    put32(&raw[24], length);
    put32(&raw[28], timeout_seconds);
    return raw;
  }
  // nullopt for a wrong magic, a bad direction, or an oversize length.
  static std::optional<RequestHeader> decode(const std::uint8_t* raw) {
    if (!has_magic(raw) || raw[20] > 1) return std::nullopt;
    RequestHeader h;
    for (std::size_t i = 0; i < 16; ++i) h.command[i] = raw[4 + i];
    h.direction = raw[20];
    h.length = get32(&raw[24]);
    h.timeout_seconds = get32(&raw[28]);
    if (h.length > kMaxTransfer) return std::nullopt;
    return h;
  }
};

struct ReplyHeader {
  bool carried_out = false;
  std::uint32_t length = 0;

  std::array<std::uint8_t, kReplyHeaderSize> encode() const {
    std::array<std::uint8_t, kReplyHeaderSize> raw{};
    for (std::size_t i = 0; i < 4; ++i) raw[i] = kMagic[i];
    raw[4] = carried_out ? 1 : 0;
    put32(&raw[8], length);
    return raw;
  }
  static std::optional<ReplyHeader> decode(const std::uint8_t* raw) {
    if (!has_magic(raw) || raw[4] > 1) return std::nullopt;
    return ReplyHeader{raw[4] == 1, get32(&raw[8])};
  }
};

}  // namespace dactyl::protocol::dlr
