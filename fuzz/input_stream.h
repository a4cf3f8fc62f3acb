// Reads a fuzz input front to back; past its end every read gives zeros or
// nothing, so a harness never has to check the length itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dactyl::fuzz {

class InputStream {
 public:
  InputStream(const std::uint8_t* data, std::size_t size) : data_(data), left_(data == nullptr ? 0 : size) {}

  bool empty() const { return left_ == 0; }
  std::size_t left() const { return left_; }

  std::uint8_t byte() {
    if (left_ == 0) return 0;
    --left_;
    return *data_++;
  }
  std::uint16_t u16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | (byte() << 8));
  }
  // Up to `count` bytes (fewer at the end of the input).
  std::span<const std::uint8_t> bytes(std::size_t count) {
    count = std::min(count, left_);
    std::span<const std::uint8_t> taken(data_, count);
    data_ += count;
    left_ -= count;
    return taken;
  }
  std::span<const std::uint8_t> rest() { return bytes(left_); }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace dactyl::fuzz
