// What a virtual reader is built with: sensor geometry and depth, firmware
// text, defective pixels and timing. Chosen when the reader starts (dactyl-sim
// options or the in-process API); the card's contents live in StoredState.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dactyl::sim {

// Bytes 9 and 10 read "KS": passes the fixed firmware-type check and the "KS" filter.
inline constexpr std::string_view kDefaultFirmwareText = "DactylFW-KS-V1.00";
// The same firmware in its large build, which keeps 16 templates a finger.
inline constexpr std::string_view kLargeCapacityFirmwareText = "DactylFW-KS-V1.00-56SH";
inline constexpr int kMaxSensorSide = 255;

// A stuck pixel: the sensor reports `value` there in every image.
struct Defect {
  int row = 0;
  int column = 0;
  std::uint16_t value = 0;
  friend bool operator==(const Defect&, const Defect&) = default;
};

struct Timing {
  std::uint32_t capture_ms = 100;    // from the touch to the captured image
  std::uint32_t match_ms = 200;      // one verification or identification
  std::uint32_t self_test_ms = 200;  // self test and ACF bonding check
  // The maintenance commands the host polls (vendor code, CT module,
  // diagnostics, calibration, registers) answer busy this long before they
  // answer; 0: at once.
  std::uint32_t maintenance_busy_ms = 0;
};

struct CardConfig {
  int width = 160;
  int height = 160;
  int bytes_per_pixel = 2;
  std::string firmware_text{kDefaultFirmwareText};
  std::optional<std::vector<Defect>> defects;  // nullopt: default_defects() of the geometry
  Timing timing;
  std::uint32_t self_test_defect_limit = 32;  // the self test fails above this many defects

  std::size_t image_bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(bytes_per_pixel);
  }
  std::uint16_t max_pixel() const { return bytes_per_pixel == 2 ? 4095 : 255; }
  std::vector<Defect> effective_defects() const;
  // Templates per finger slot: 16 when the text the host reads for it (the
  // first 31 bytes, up to a zero) contains "56SH", else 8.
  int templates_per_slot() const;
  // Presents the default firmware in the build that keeps `templates` (8 or
  // 16) a finger; false, nothing changed, for any other number.
  bool set_templates_per_slot(int templates);
  // Empty when usable, else what is wrong.
  std::string validate() const;
};

// A few dead and hot pixels spread over the sensor, two of them side by side.
std::vector<Defect> default_defects(int width, int height, int bytes_per_pixel);

// "none", or "row,col[,value];row,col[,value]..." (value defaults to a dead 0).
std::optional<std::vector<Defect>> parse_defects(std::string_view text, std::string* error);
std::string format_defects(const std::vector<Defect>& defects);

}  // namespace dactyl::sim
