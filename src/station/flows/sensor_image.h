// Reading an image off the reader at the sensor's depth and giving it 8 bits
// a pixel for display: the one place every flow's image passes through.
#pragma once

#include <functional>
#include <vector>

#include "station/core/device_library.h"

namespace dactyl::station {

// One read of an image into a buffer of the given size: DL_CODE_OK when the
// image was delivered.
using ImageRead = std::function<unsigned char(unsigned char* buffer)>;

// Reads a width x height image with `read` into a buffer of `depth` bytes a
// pixel (2 for a 16-bit sensor, else 1) and converts a 16-bit one to 8 bits
// with the library's own conversion. False (and `image8` untouched) when the
// size is unusable or the read did not deliver.
bool ReadDisplayImage(const DeviceLibraryTable& dll, const ImageRead& read, int width, int height, int depth,
                      std::vector<unsigned char>& image8);

}  // namespace dactyl::station
