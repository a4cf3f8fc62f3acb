/*
 * Encodes 8-bit grey pixels as PNG or BMP in memory, chosen by the file's extension, and hands the
 * bytes to replace_file, which writes the file. supported_image_file and encode share
 * extension_of, so the names accepted and the encoder picked agree; any extension other than png
 * is encoded as BMP.
 */
#include "image_file.h"

#include <algorithm>
#include <cctype>

#include "os.h"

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
  // A name with no dot gives an empty extension; "print.PNG" gives "png" after lowering.
  std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::vector<std::uint8_t> encode(const std::string& file, int width, int height, const std::uint8_t* pixels) {
  std::vector<std::uint8_t> bytes;
  // stb may call this sink more than once; each call appends its chunk to the vector passed as
  // context.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), begin, begin + size);
  };
  // One channel per pixel; for PNG the row stride is width bytes.
  const int encoded = extension_of(file) == "png"
                          ? stbi_write_png_to_func(append, &bytes, width, height, 1, pixels, width)
                          : stbi_write_bmp_to_func(append, &bytes, width, height, 1, pixels);
  // stb returns 0 on failure; clearing the buffer makes an empty result the single failure sign
  // the caller checks.
  if (encoded == 0) bytes.clear();
  return bytes;
}

}  // namespace

bool supported_image_file(const std::string& file) {
  const auto ext = extension_of(file);
  return ext == "png" || ext == "bmp";
}

std::optional<std::string> write_grey_image(const std::string& file, int width, int height,
                                            const std::vector<std::uint8_t>& pixels) {
  // The count is taken in size_t: a 4 × 3 image needs at least 12 pixels, and any beyond width ×
  // height are ignored.
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height)
    return "no image to write to " + file;
  const auto bytes = encode(file, width, height, pixels.data());
  if (bytes.empty()) return "the image could not be encoded for " + file;
  return replace_file(file, bytes);
}

}  // namespace dactyl::cli
