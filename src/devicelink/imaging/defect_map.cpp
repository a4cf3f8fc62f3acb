/*
 * Builds a DefectMap either by scanning a base image or from a given list; both fill the defect
 * list and the per-pixel mask together, so the two agree.
 */
#include "imaging/defect_map.h"

namespace dactyl::link {

std::optional<DefectMap> DefectMap::from_base_image(const ImageGeometry& geometry,
                                                    std::span<const std::uint8_t> base_image) {
  // Rejecting a short buffer here keeps every read_pixel call below within the image.
  if (!geometry.valid() || base_image.size() < geometry.image_bytes()) return std::nullopt;

  DefectMap map;
  map.geometry_ = geometry;
  map.mask_.assign(geometry.pixel_count(), 0);
  const auto width = static_cast<std::size_t>(geometry.width);
  // With width 10, only columns 2..7 are examined; rows likewise skip two at each edge.
  for (int row = kDefectBorder; row < geometry.height - kDefectBorder; ++row) {
    for (int column = kDefectBorder; column < geometry.width - kDefectBorder; ++column) {
      const std::size_t index = static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column);
      const std::uint32_t value = read_pixel(base_image, geometry.bytes_per_pixel, index);
      // A value of 29 or 181 is a defect; 30 and 180 are good.
      if (value < kDefectLow || value > kDefectHigh) {
        map.defects_.push_back({row, column});
        map.mask_[index] = 1;
      }
    }
  }
  return map;
}

DefectMap DefectMap::from_list(const ImageGeometry& geometry, std::span<const DefectPixel> defects) {
  DefectMap map;
  map.geometry_ = geometry;
  map.mask_.assign(geometry.pixel_count(), 0);
  map.defects_.reserve(defects.size());
  for (const DefectPixel& d : defects) {
    // A duplicate entry stays twice in the list but sets its mask byte once.
    if (!geometry.contains(d.row, d.column)) continue;
    map.mask_[static_cast<std::size_t>(d.row) * static_cast<std::size_t>(geometry.width) +
              static_cast<std::size_t>(d.column)] = 1;
    map.defects_.push_back(d);
  }
  return map;
}

}  // namespace dactyl::link
