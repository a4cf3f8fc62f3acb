// The sensor's defective pixels, found once per connect from its base image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/image_geometry.h"

namespace dactyl::link {

struct DefectPixel {
  int row = 0;
  int column = 0;
  friend bool operator==(const DefectPixel&, const DefectPixel&) = default;
};

// A base pixel is good from kDefectLow to kDefectHigh inclusive. The kDefectBorder
// outermost rows and columns on every side are never examined.
inline constexpr std::uint32_t kDefectLow = 30;
inline constexpr std::uint32_t kDefectHigh = 180;
inline constexpr int kDefectBorder = 2;

// The ordered defect list (scan order: row by row, columns left to right) together with a
// per-pixel mask of the same pixels, so "is (row, column) in the list" costs O(1).
// Immutable once built; safe to read from several threads.
class DefectMap {
 public:
  DefectMap() = default;  // no defects

  // Scans a base image of the given geometry. nullopt when the geometry is invalid or the
  // buffer holds less than one image.
  static std::optional<DefectMap> from_base_image(const ImageGeometry& geometry,
                                                  std::span<const std::uint8_t> base_image);

  // A map from an explicit list, kept in the given order; pixels outside the geometry are
  // dropped so that the list and the mask always agree.
  static DefectMap from_list(const ImageGeometry& geometry, std::span<const DefectPixel> defects);

  const ImageGeometry& geometry() const { return geometry_; }
  const std::vector<DefectPixel>& defects() const { return defects_; }
  bool empty() const { return defects_.empty(); }

  // True when (row, column) is in the defect list; false for any position outside the map.
  bool is_defective(int row, int column) const {
    return geometry_.contains(row, column) &&
           mask_[static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry_.width) +
                 static_cast<std::size_t>(column)] != 0;
  }

  // The flags of one row, one byte per column of the map (nonzero = defective), or nullptr
  // when the row is outside the map. For scans along a row.
  const std::uint8_t* row_flags(int row) const {
    if (row < 0 || row >= geometry_.height || mask_.empty()) return nullptr;
    return mask_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry_.width);
  }

 private:
  ImageGeometry geometry_{};
  std::vector<DefectPixel> defects_;
  std::vector<std::uint8_t> mask_;  // width × height, 1 = defective
};

}  // namespace dactyl::link
