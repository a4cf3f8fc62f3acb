/*
 * Keeps one process-wide image geometry behind a mutex, together with a flag that says whether
 * anything has set it. set_geometry always overwrites, adopt_connect_geometry writes only while
 * the flag is clear, and reset_geometry clears both.
 */
#include "imaging/sensor_geometry.h"

#include <mutex>

namespace dactyl::link {

namespace {
std::mutex geometry_mutex;
ImageGeometry geometry{0, 0, 1};
bool geometry_set = false;
}  // namespace

ImageGeometry current_geometry() {
  std::lock_guard lock(geometry_mutex);
  return geometry;
}

void set_geometry(const ImageGeometry& value) {
  std::lock_guard lock(geometry_mutex);
  geometry = value;
  geometry_set = true;
}

void adopt_connect_geometry(const ImageGeometry& value) {
  std::lock_guard lock(geometry_mutex);
  if (geometry_set) return;
  geometry = value;
  geometry_set = true;
}

void reset_geometry() {
  std::lock_guard lock(geometry_mutex);
  geometry = ImageGeometry{0, 0, 1};
  geometry_set = false;
}

}  // namespace dactyl::link
