// Device control inside the library: the LED settle routine that ends the
// background procedures, and the values the library itself sends.
#pragma once

#include <cstdint>

namespace dactyl::link {

inline constexpr std::uint8_t kSettledLedState = 3;
inline constexpr std::uint8_t kDeviceStatusWorking = 1;
inline constexpr std::uint8_t kDeviceStatusReleased = 0;

// Sets the LEDs to the settled state: the first attempt about 500 ms after the
// start, then one per 500 ms until the reader confirms, at most 10 attempts.
// Ends as soon as no reader is open.
void SettleLeds();

}  // namespace dactyl::link
