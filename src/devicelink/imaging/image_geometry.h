// Geometry of the sensor's images and the one place that knows their pixel layout:
// row-major, top row first, no padding; 2-byte pixels are little-endian unsigned values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dactyl::link {

struct ImageGeometry {
  int width = 0;
  int height = 0;
  int bytes_per_pixel = 1;  // 1 or 2

  // Anything else cannot describe an image; every image function refuses it.
  bool valid() const { return width >= 0 && height >= 0 && (bytes_per_pixel == 1 || bytes_per_pixel == 2); }

  std::size_t pixel_count() const {
    return valid() ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  }
  std::size_t image_bytes() const { return pixel_count() * static_cast<std::size_t>(bytes_per_pixel); }

  bool contains(int row, int column) const {
    return valid() && row >= 0 && row < height && column >= 0 && column < width;
  }

  friend bool operator==(const ImageGeometry&, const ImageGeometry&) = default;
};

inline std::uint32_t read_pixel(std::span<const std::uint8_t> image, int bytes_per_pixel, std::size_t index) {
  if (bytes_per_pixel == 1) return image[index];
  return static_cast<std::uint32_t>(image[2 * index]) | (static_cast<std::uint32_t>(image[2 * index + 1]) << 8);
}

inline void write_pixel(std::span<std::uint8_t> image, int bytes_per_pixel, std::size_t index, std::uint32_t value) {
  if (bytes_per_pixel == 1) {
    image[index] = static_cast<std::uint8_t>(value);
    return;
  }
  image[2 * index] = static_cast<std::uint8_t>(value & 0xFFu);
  image[2 * index + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
}

}  // namespace dactyl::link
