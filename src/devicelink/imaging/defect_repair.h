// Repairs the defective pixels of a sensor image from the connect-time defect map.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/defect_map.h"
#include "imaging/image_geometry.h"

namespace dactyl::link {

enum class RepairResult : int {
  kRepaired = 0,          // every defect inside the image was repaired (or there were none)
  kImageUnusable = -3,    // invalid geometry or a buffer shorter than one image; nothing written
  kNoGoodNeighbour = -5,  // some defect has no good pixel in its row; image left unchanged
};

// Each defect (row y, column x) inside `geometry`, in list order, takes the integer mean of
// the nearest good pixels of its row: right, the smallest column c with x < c < width−2, and
// left, the largest column c with 2 <= c < x, "good" meaning not in the defect list. With only
// one of them, it is used for both sides. Neighbours are read from the image as it was before
// the call. Pixels are 8-bit or 16-bit little-endian after `geometry.bytes_per_pixel`.
//
// `geometry` is the image's current geometry and may differ from the map's: defects that lie
// outside the current image are skipped rather than written out of bounds.
//
// Linear in the number of defects plus the columns stepped over; allocates nothing.
RepairResult repair_defects(const DefectMap& map, const ImageGeometry& geometry, std::span<std::uint8_t> image);

}  // namespace dactyl::link
