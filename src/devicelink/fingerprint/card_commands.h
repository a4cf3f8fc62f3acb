// Card operations shared by the exports and the background procedures.
#pragma once

#include <cstdint>

namespace dactyl::link {

// The finger number that stands for all five slots.
inline constexpr std::uint8_t kAllFingers = 0xFF;
inline constexpr std::uint8_t kFirstFinger = 1;
inline constexpr std::uint8_t kLastFinger = 5;

// Deletes one slot, or slots 1 to 5 in order for kAllFingers, stopping at the
// first failure. The result of the last deletion made (1 when all succeeded).
unsigned char delete_fingers(std::uint8_t finger);

}  // namespace dactyl::link
