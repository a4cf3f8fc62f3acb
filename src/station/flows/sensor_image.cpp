/*
 * Reads one sensor image at its depth and returns an 8-bit copy for display.
 */
#include "station/flows/sensor_image.h"

namespace dactyl::station {

bool ReadDisplayImage(const DeviceLibraryTable& dll, const ImageRead& read, int width, int height, int depth,
                      std::vector<unsigned char>& image8) {
  if (width <= 0 || height <= 0) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool wide = depth == 2;
  // Depth 2 doubles the buffer: 256 x 288 reads 147456 bytes and converts to 73728, while other
  // depths read one byte a pixel.
  std::vector<unsigned char> raw(pixels * (wide ? 2 : 1), 0);
  if ((read(raw.data()) & 0xFF) != DL_CODE_OK) return false;
  if (wide) {
    std::vector<unsigned char> converted(pixels, 0);
    dll.Trans16To8Img(raw.data(), converted.data(), width, height);
    image8 = std::move(converted);
  } else {
    image8 = std::move(raw);
  }
  return true;
}

}  // namespace dactyl::station
