// The caller's image geometry: the size every export sizes a caller's image
// buffer by. Only the caller's own size queries move it; the size queries the
// library makes for itself (connect, procedures, the repair) look at the
// reader's answer without storing it, so a reader that changes its size can
// never make an export outgrow a buffer the caller sized from its last query.
// Starts with no geometry (0 × 0, 1 byte per pixel).
#pragma once

#include "imaging/image_geometry.h"

namespace dactyl::link {

ImageGeometry current_geometry();
// The caller asked for the size (a size query export; tests stand in for one).
void set_geometry(const ImageGeometry& geometry);
// A connect found the reader's size: it becomes the geometry only while
// nothing has set one yet, so a caller that never asks can still read the
// images of the reader it connected to, and a later connect to a reader of
// another size moves nothing.
void adopt_connect_geometry(const ImageGeometry& geometry);
// Back to no geometry, as at library load (tests).
void reset_geometry();

}  // namespace dactyl::link
