#include "imaging/sensor_geometry.h"

#include <mutex>

namespace dactyl::link {

namespace {
std::mutex geometry_mutex;
ImageGeometry geometry{0, 0, 1};
}  // namespace

ImageGeometry current_geometry() {
  std::lock_guard lock(geometry_mutex);
  return geometry;
}

void set_geometry(const ImageGeometry& value) {
  std::lock_guard lock(geometry_mutex);
  geometry = value;
}

}  // namespace dactyl::link
