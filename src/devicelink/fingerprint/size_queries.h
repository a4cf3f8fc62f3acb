// The size query as the library's own steps use it: the same request as
// QuerySizeEx, but the answer is only looked at. The library-wide geometry
// stays what the caller's last size query made it, so the buffers the caller
// sized from that query are never outgrown by a reader that changed its size.
// A size handed to the caller is a size query of the caller's, and moves it.
#pragma once

#include <optional>

#include "imaging/image_geometry.h"

namespace dactyl::link {

// The geometry the reader reports (pixel depth as reported), or none when the query failed.
std::optional<ImageGeometry> ask_reader_geometry(void* handle);

// The size query of the entries that hand the reader's width and height to
// their caller (SmartCard_Enrollment, SmartCard_Verify): a caller sizes its
// buffers from what it was handed, so the answer becomes the library geometry
// (with the pixel depth the caller's geometry had, which it was not told).
// The geometry now in force, or none when the query failed (nothing moved).
std::optional<ImageGeometry> query_size_for_caller(void* handle);

}  // namespace dactyl::link
