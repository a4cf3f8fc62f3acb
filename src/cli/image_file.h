// Writing an 8-bit grey image to a PNG or BMP file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dactyl::cli {

// True when the file name ends in .png or .bmp (any case).
bool supported_image_file(const std::string& file);

// Writes width × height grey pixels, PNG or BMP by the file's extension;
// nullopt when the file holds the image, else why it does not. A regular file
// (or a new one) is replaced in one step: the image goes to a temporary file
// beside it, is flushed and renamed over it, so a failure leaves no half
// image and the old file as it was. A link, folder, FIFO or device is refused.
std::optional<std::string> write_grey_image(const std::string& file, int width, int height,
                                            const std::vector<std::uint8_t>& pixels);

}  // namespace dactyl::cli
