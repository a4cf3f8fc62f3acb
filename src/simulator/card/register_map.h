// The sensor's register map as far as the virtual reader gives it meaning:
// four banks of 256 byte registers, a few read-only identification registers
// and a few non-zero power-on values; everything else powers on as 0.
#pragma once

#include <cstdint>

namespace dactyl::sim {

inline constexpr std::uint8_t kChipId = 0x55;
inline constexpr std::uint8_t kChipRevision = 0x02;

inline bool read_only_register(int bank, std::uint8_t address) { return bank == 0 && address <= 0x01; }

// Factory power-on value (before any value written as default).
inline std::uint8_t factory_register(int bank, std::uint8_t address) {
  if (bank != 0) return 0;
  switch (address) {
    case 0x00: return kChipId;
    case 0x01: return kChipRevision;
    case 0x10: return 0x80;  // analogue gain
    case 0x11: return 0x04;  // integration time
    case 0x20: return 0x01;  // finger detection enabled
    default: return 0;
  }
}

inline std::uint16_t register_key(int bank, std::uint8_t address) {
  return static_cast<std::uint16_t>(bank << 8 | address);
}

}  // namespace dactyl::sim
