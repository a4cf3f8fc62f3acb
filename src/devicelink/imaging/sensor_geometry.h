// The library-wide image geometry, set by the size queries and read by every
// image transfer. Starts at 0 × 0 with 1 byte per pixel.
#pragma once

#include "imaging/image_geometry.h"

namespace dactyl::link {

ImageGeometry current_geometry();
void set_geometry(const ImageGeometry& geometry);

}  // namespace dactyl::link
