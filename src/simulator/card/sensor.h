// The sensor: turns what touches it into pixels in the reader's format
// (row-major, 8-bit, or 16-bit little-endian with 12 significant bits), with
// a fixed per-pixel pattern and the configured stuck pixels in every image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "simulator/card/card_config.h"
#include "simulator/prints/grid.h"

namespace dactyl::sim {

using SensorImage = std::vector<std::uint8_t>;

class Sensor {
 public:
  explicit Sensor(const CardConfig& config);

  std::size_t image_bytes() const { return config_.image_bytes(); }
  std::size_t pixel_count() const { return static_cast<std::size_t>(config_.width) * config_.height; }
  std::size_t defect_count() const { return defects_.size(); }

  // A live frame of a signal image (0 nothing .. ~0.9 ridge contact). 16-bit
  // sensors read ridges high; 8-bit sensors read ridges dark on white.
  SensorImage frame(const Grid<float>& signal) const;
  SensorImage empty_frame() const;
  // The frame with the light off: the base level set by the DAC plus the
  // pixel pattern; every good pixel reads 30..180, the stuck ones do not.
  SensorImage dark_frame(std::uint8_t dac) const;
  // A uniform mid-scale exposure.
  SensorImage flat_frame() const;

  // An uploaded picture, in the card's format and as the matcher's grey.
  struct Upload {
    SensorImage image;
    std::vector<std::uint8_t> grey;
  };
  // One image of width x height bytes is 8-bit. Twice that is 16-bit when every
  // pixel fits the sensor's 12 bits; otherwise its first width x height bytes
  // are an 8-bit picture in a buffer sized for 16-bit images (what a host sends
  // when it uploads a display picture with 16-bit geometry). Anything else: nullopt.
  std::optional<Upload> upload(std::span<const std::uint8_t> data) const;

  // The card's own 8-bit view of one of its images, for the matcher.
  std::vector<std::uint8_t> grey(const SensorImage& image) const;

  static std::uint8_t base_level(std::uint8_t dac) { return static_cast<std::uint8_t>(40 + dac / 2); }

 private:
  std::uint16_t get(const SensorImage& image, std::size_t i) const;
  void set(SensorImage& image, std::size_t i, long value) const;
  void stamp_defects(SensorImage& image) const;

  CardConfig config_;
  std::vector<Defect> defects_;
  std::vector<std::int8_t> pattern_;  // -8..+8 per pixel
};

}  // namespace dactyl::sim
