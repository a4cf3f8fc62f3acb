#include "image_file.h"

#include <algorithm>
#include <cctype>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace dactyl::cli {

namespace {
std::string extension_of(const std::string& file) {
  const auto dot = file.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}
}  // namespace

bool supported_image_file(const std::string& file) {
  const auto ext = extension_of(file);
  return ext == "png" || ext == "bmp";
}

bool write_grey_image(const std::string& file, int width, int height, const std::vector<std::uint8_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return false;
  if (extension_of(file) == "png") return stbi_write_png(file.c_str(), width, height, 1, pixels.data(), width) != 0;
  return stbi_write_bmp(file.c_str(), width, height, 1, pixels.data()) != 0;
}

}  // namespace dactyl::cli
