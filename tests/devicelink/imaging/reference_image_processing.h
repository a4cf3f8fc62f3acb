// Plain, step-by-step versions of the image processing, written for obviousness rather than
// speed (the defect search looks every candidate up in the whole list). Tests and benchmarks
// compare the library against them.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/defect_map.h"
#include "imaging/image_geometry.h"

namespace dactyl::link::reference {

// Defect list of a base image in scan order.
std::vector<DefectPixel> FindDefects(const ImageGeometry& geometry, const std::vector<std::uint8_t>& base_image);

// Repairs `image` (current geometry) from the list; 0 done, −5 a defect without a good
// neighbour (image unchanged). Defects outside the current image are skipped.
int CorrectDefects(const std::vector<DefectPixel>& defects, const ImageGeometry& geometry,
                   std::vector<std::uint8_t>& image);

// 16-bit little-endian image of width × height in, width × height display bytes out.
std::vector<std::uint8_t> Convert16To8(const std::vector<std::uint8_t>& image16, int width, int height);

}  // namespace dactyl::link::reference
