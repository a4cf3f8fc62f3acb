// What the card keeps across power cycles and restarts (the state file):
// templates, the issued flag, vendor code, product information, flash data,
// register defaults, VCB, DAC and the DAC the base image was taken with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace dactyl::sim {

inline constexpr int kSlotCount = 5;  // finger numbers 1..5
inline constexpr std::size_t kProductInfoSize = 62;
inline constexpr std::size_t kProductInfoLimitTimeByte = 61;
inline constexpr std::size_t kFlashSize = 4096;
inline constexpr int kRegisterBanks = 4;
inline constexpr std::uint8_t kDefaultDac = 120;  // puts the base level at 100
inline constexpr std::uint8_t kDefaultVcb = 0x20;
inline constexpr std::uint16_t kDefaultCustomerCode = 0x1234;

using TemplateBytes = std::vector<std::uint8_t>;

struct StoredState {
  std::array<std::vector<TemplateBytes>, kSlotCount> slots;  // index = finger number - 1
  bool issued = false;
  // The long form; the 16-bit form is its first two bytes, high byte first.
  std::array<std::uint8_t, 8> vendor_code{0x12, 0x34, 0, 0, 0, 0, 0, 0};
  std::array<std::uint8_t, kProductInfoSize> product_info = default_product_info();
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashSize, 0xFF);  // erased
  // Power-on values written with the default flag, keyed bank << 8 | address.
  std::map<std::uint16_t, std::uint8_t> register_defaults;
  std::uint8_t vcb = kDefaultVcb;
  std::uint8_t dac = kDefaultDac;
  std::uint8_t base_dac = kDefaultDac;  // the DAC the stored base image was taken with

  friend bool operator==(const StoredState&, const StoredState&) = default;

  // Customer code 0x1234 (little-endian), a readable name, initial limit time 10.
  static std::array<std::uint8_t, kProductInfoSize> default_product_info();
};

}  // namespace dactyl::sim
