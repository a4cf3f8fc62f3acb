/*
 * Keeps the single current display image behind a mutex: publishing swaps in a new zeroed buffer,
 * and either release call clears it.
 */
#include "fingerprint/display_image.h"

#include <mutex>
#include <utility>

namespace dactyl::link {

namespace {
std::mutex image_mutex;
DisplayImage current;
}  // namespace

DisplayImage publish_display_image(std::size_t bytes) {
  auto image = std::make_shared<std::vector<std::uint8_t>>(bytes, 0);
  DisplayImage previous;
  {
    std::lock_guard lock(image_mutex);
    previous = std::exchange(current, image);
  }
  return image;  // `previous` is freed here, outside the lock
}

void release_display_image(const DisplayImage& image) {
  // Declared before the lock, so the dropped reference is destroyed only after the lock is
  // released.
  DisplayImage released;
  std::lock_guard lock(image_mutex);
  // A handle from an older procedure leaves a newer current image in place.
  if (current == image) released = std::exchange(current, nullptr);
}

void release_display_image() {
  DisplayImage released;
  std::lock_guard lock(image_mutex);
  released = std::exchange(current, nullptr);
}

}  // namespace dactyl::link
