// The size query as the library's own steps use it: the same request as
// QuerySizeEx, but the answer is only looked at. The library-wide geometry
// stays what the caller's last size query made it, so the buffers the caller
// sized from that query are never outgrown by a reader that changed its size.
#pragma once

#include <optional>

#include "imaging/image_geometry.h"

namespace dactyl::link {

// The geometry the reader reports (pixel depth as reported), or none when the query failed.
std::optional<ImageGeometry> ask_reader_geometry(void* handle);

}  // namespace dactyl::link
