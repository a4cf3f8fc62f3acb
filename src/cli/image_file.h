// Writing an 8-bit grey image to a PNG or BMP file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dactyl::cli {

// True when the file name ends in .png or .bmp (any case).
bool supported_image_file(const std::string& file);
// Writes width × height grey pixels; false when the file could not be written.
bool write_grey_image(const std::string& file, int width, int height, const std::vector<std::uint8_t>& pixels);

}  // namespace dactyl::cli
