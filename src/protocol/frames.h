// The command block and the status block: built and parsed here and nowhere else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/commands.h"

namespace dactyl::protocol {

// A default-constructed block is all zeros, opcode included. Only the two-argument constructor
// puts VENDOR_OPCODE in byte 0; from_bytes copies whatever byte 0 it is given.
class CommandBlock {
 public:
  static constexpr std::size_t kSize = 16;

  CommandBlock() = default;
  CommandBlock(std::uint8_t code, std::uint8_t stage) {
    bytes_[0] = VENDOR_OPCODE;
    bytes_[1] = code;
    bytes_[2] = stage;
  }
  // Reads exactly kSize bytes, so `raw` must point at 16 readable bytes.
  static CommandBlock from_bytes(const std::uint8_t* raw) {
    CommandBlock block;
    for (std::size_t i = 0; i < kSize; ++i) block.bytes_[i] = raw[i];
    return block;
  }

  // Parameter bytes start at byte 3; every byte not set stays 0.
  CommandBlock& set(std::size_t index, std::uint8_t value) {
    // `index` must be below kSize, because std::array's operator[] does not check it.
    bytes_[index] = value;
    return *this;
  }
  // Little-endian: set_u16(3, 0x1234) stores 0x34 in byte 3 and 0x12 in byte 4, so `index + 1`
  // must also be below kSize.
  CommandBlock& set_u16(std::size_t index, std::uint16_t value) {
    bytes_[index] = static_cast<std::uint8_t>(value & 0xFF);
    bytes_[index + 1] = static_cast<std::uint8_t>(value >> 8);
    return *this;
  }
  // Returns a changed copy and leaves this block as it is, so one block can serve several stages.
  CommandBlock with_stage(std::uint8_t stage) const {
    CommandBlock copy = *this;
    copy.bytes_[2] = stage;
    return copy;
  }

  std::uint8_t code() const { return bytes_[1]; }
  std::uint8_t stage() const { return bytes_[2]; }
  std::uint8_t operator[](std::size_t index) const { return bytes_[index]; }
  const std::uint8_t* data() const { return bytes_.data(); }
  const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

  // The defaulted comparison compares all 16 bytes, parameters included.
  friend bool operator==(const CommandBlock&, const CommandBlock&) = default;

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

// The 8-byte reply of every status request.
struct StatusBlock {
  static constexpr std::size_t kSize = 8;

  std::uint8_t echo = 0;
  std::uint8_t status = 0;
  std::array<std::uint8_t, 6> result{};  // bytes 2..7

  // Reads exactly kSize (8) bytes from `raw`.
  static StatusBlock parse(const std::uint8_t* raw) {
    StatusBlock block;
    block.echo = raw[0];
    block.status = raw[1];
    for (std::size_t i = 0; i < block.result.size(); ++i) block.result[i] = raw[2 + i];
    return block;
  }
  // Byte n of the whole block (2..7 are the result bytes).
  std::uint8_t byte(std::size_t n) const { return n == 0 ? echo : n == 1 ? status : result[n - 2]; }

  // Lays the bytes out as parse reads them, so parse(serialize().data()) gives back an equal
  // block.
  std::array<std::uint8_t, kSize> serialize() const {
    std::array<std::uint8_t, kSize> raw{};
    raw[0] = echo;
    raw[1] = status;
    for (std::size_t i = 0; i < result.size(); ++i) raw[2 + i] = result[i];
    return raw;
  }
};

}  // namespace dactyl::protocol
