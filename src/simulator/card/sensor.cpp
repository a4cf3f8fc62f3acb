/*
 * Produces every image the card reports in its own layout of one or two bytes per pixel, as the
 * configuration says. The constructor computes a fixed per-pixel pattern once, and frame,
 * dark_frame and flat_frame add it to their level. upload converts host data. Each of them writes
 * through set, which clamps to the pixel range, and calls stamp_defects last, so the configured
 * stuck pixels overwrite whatever was computed. grey turns a card image back into 8 bits,
 * stretching 16-bit images between percentiles.
 */
#include "simulator/card/sensor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dactyl::sim {

namespace {

// 16-bit frames add the ridge signal to a low background, so s = 0.5 gives 200 + 1800 = 2000
// before the pattern. 8-bit frames subtract it from a bright one, so s = 0.5 gives 250 - 115 =
// 135.
constexpr long kBackground16 = 200;
constexpr long kRidgeGain16 = 3600;
constexpr long kBackground8 = 250;
constexpr long kRidgeGain8 = 230;

// Mixes the index with multiply and xor-shift steps, and x % 17 - 8 keeps the result in -8..+8.
std::int8_t pattern_at(std::size_t i) {
  // A fixed hash: the same sensor gives the same pattern on every run.
  std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ULL;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 29;
  return static_cast<std::int8_t>(static_cast<int>(x % 17) - 8);
}

// Stretches 12-bit values between their 1st and 99th percentile, so a few
// stuck pixels do not flatten the ridges.
std::vector<std::uint8_t> stretch_to_grey(const std::vector<std::uint16_t>& values) {
  std::array<std::uint32_t, 4096> histogram{};
  for (auto v : values) ++histogram[std::min<std::uint16_t>(v, 4095)];
  // cut is 1% of the pixels. With 10000 pixels, low stops at the first value whose running count
  // passes 100, and high does the same from the top.
  const std::size_t cut = values.size() / 100;
  std::size_t seen = 0;
  int low = 0;
  while (low < 4095 && (seen += histogram[low]) <= cut) ++low;
  seen = 0;
  int high = 4095;
  while (high > 0 && (seen += histogram[high]) <= cut) --high;
  // A flat image gives high == low. Moving high one step up keeps the divisor nonzero, so pixels
  // at low map to 0 and everything above them to 255.
  if (high <= low) high = low + 1;
  std::vector<std::uint8_t> out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Example: low 300, high 3300 and value 1800 give 1500 * 255 / 3000 = 127; values beyond the
    // limits are clamped.
    const long v = (long(std::min<std::uint16_t>(values[i], 4095)) - low) * 255 / (high - low);
    out[i] = static_cast<std::uint8_t>(std::clamp<long>(v, 0, 255));
  }
  return out;
}

}  // namespace

Sensor::Sensor(const CardConfig& config) : config_(config), defects_(config.effective_defects()) {
  pattern_.resize(pixel_count());
  for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = pattern_at(i);
}

std::uint16_t Sensor::get(const SensorImage& image, std::size_t i) const {
  if (config_.bytes_per_pixel == 1) return image[i];
  return static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
}

void Sensor::set(SensorImage& image, std::size_t i, long value) const {
  const auto v = static_cast<std::uint16_t>(std::clamp<long>(value, 0, config_.max_pixel()));
  if (config_.bytes_per_pixel == 1) {
    image[i] = static_cast<std::uint8_t>(v);
  } else {
    image[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    image[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

void Sensor::stamp_defects(SensorImage& image) const {
  for (const auto& d : defects_)
    set(image, static_cast<std::size_t>(d.row) * config_.width + static_cast<std::size_t>(d.column), d.value);
}

SensorImage Sensor::frame(const Grid<float>& signal) const {
  SensorImage image(image_bytes());
  const bool wide = config_.bytes_per_pixel == 2;
  for (int y = 0; y < config_.height; ++y)
    for (int x = 0; x < config_.width; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * config_.width + x;
      const double s = signal.contains(x, y) ? std::clamp(double(signal.at(x, y)), 0.0, 1.1) : 0.0;
      // The 8-bit pattern is divided by 4 with integer division toward zero, giving -2..+2.
      const long value = wide ? kBackground16 + std::lround(s * kRidgeGain16) + pattern_[i]
                              : kBackground8 - std::lround(s * kRidgeGain8) + pattern_[i] / 4;
      set(image, i, value);
    }
  stamp_defects(image);
  return image;
}

SensorImage Sensor::empty_frame() const { return frame(Grid<float>(config_.width, config_.height, 0.0f)); }

SensorImage Sensor::dark_frame(std::uint8_t dac) const {
  SensorImage image(image_bytes());
  // With the default DAC of 120 the level is 40 + 60 = 100, so good pixels read 92..108.
  const long level = base_level(dac);
  for (std::size_t i = 0; i < pixel_count(); ++i) set(image, i, level + pattern_[i]);
  stamp_defects(image);
  return image;
}

SensorImage Sensor::flat_frame() const {
  SensorImage image(image_bytes());
  const long mid = (config_.max_pixel() + 1) / 2;
  for (std::size_t i = 0; i < pixel_count(); ++i) set(image, i, mid + pattern_[i]);
  stamp_defects(image);
  return image;
}

std::optional<Sensor::Upload> Sensor::upload(std::span<const std::uint8_t> data) const {
  const std::size_t n = pixel_count();
  if (data.size() != n && data.size() != 2 * n) return std::nullopt;
  bool wide = data.size() == 2 * n;
  // A 2n-byte upload counts as 16-bit only if every high byte is below 0x10, that is, if every
  // value fits in 12 bits. One larger byte makes it the case of 8-bit data in a 16-bit buffer.
  for (std::size_t i = 0; wide && i < n; ++i)
    if (data[2 * i + 1] >= 0x10) wide = false;

  Upload up;
  up.image.resize(image_bytes());
  for (std::size_t i = 0; i < n; ++i) {
    // Both forms are first brought to a 12-bit scale: 8-bit 200 becomes 3200, which a 16-bit card
    // stores as it is and an 8-bit card divides back to 200.
    const long v16 = wide ? long(data[2 * i] | data[2 * i + 1] << 8) : long(data[i]) * 16;
    set(up.image, i, config_.bytes_per_pixel == 2 ? v16 : v16 / 16);
  }
  if (wide) {
    std::vector<std::uint16_t> values(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    up.grey = stretch_to_grey(values);
  } else {
    up.grey.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // The grey view was taken from the uploaded data, so it has no stuck pixels, while the stored
  // image does.
  stamp_defects(up.image);
  return up;
}

std::vector<std::uint8_t> Sensor::grey(const SensorImage& image) const {
  const std::size_t n = pixel_count();
  std::vector<std::uint8_t> out(n);
  if (config_.bytes_per_pixel == 1) {
    std::copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n), out.begin());
    return out;
  }
  std::vector<std::uint16_t> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = get(image, i);
  return stretch_to_grey(values);
}

}  // namespace dactyl::sim
