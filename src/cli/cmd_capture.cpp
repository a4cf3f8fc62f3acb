// `dactyl capture --out FILE [--raw]`: the card captures a press (as for an
// identification) and the library returns its image, repaired and converted
// for display unless --raw asks for the sensor's own values.
#include <algorithm>
#include <vector>

#include "commands.h"
#include "dactyllink/dactyllink.h"
#include "image_file.h"

namespace dactyl::cli {

namespace {

// Raw 16-bit values are scaled into 8 bits linearly, nothing else.
std::vector<std::uint8_t> scale_raw16(const std::vector<std::uint8_t>& image, std::size_t pixels) {
  std::vector<std::uint16_t> values(pixels);
  for (std::size_t i = 0; i < pixels; ++i) values[i] = static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  const std::uint16_t top = std::max<std::uint16_t>(1, *std::max_element(values.begin(), values.end()));
  std::vector<std::uint8_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint8_t>(values[i] * 255u / top);
  return out;
}

}  // namespace

int run_capture(const Output& out, InterruptGuard& interrupt, const std::string& file, bool raw) {
  if (!supported_image_file(file)) return out.error(kExitUsage, "the output file must end in .png or .bmp: " + file);

  int width = 0, height = 0;
  unsigned char depth = 1;
  if (QuerySizeEx(&width, &height, &depth) != DL_CODE_OK || width <= 0 || height <= 0)
    return out.error(kExitRefused, "the reader did not report its sensor size");

  out.progress("press your finger", {{"event", "press_finger"}});
  unsigned char finger = 0;
  if (!interrupt.begin_wait()) return out.error(kExitRefused, "cancelled");
  const unsigned char captured = DoIdentifyRequest(&finger);
  interrupt.end_wait();
  if (captured != DL_CODE_MATCH && captured != DL_CODE_NOT_MATCH) {
    interrupt.settle();
    return out.error(kExitRefused, interrupt.interrupted() ? "cancelled" : "the card could not capture the finger");
  }

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> image(pixels * depth);
  if (raw) sew_patch_enable(0);
  const unsigned char read = GetIdentifyImage(image.data());
  if (raw) sew_patch_enable(1);
  if (read != DL_CODE_OK) return out.error(kExitRefused, "the card did not send the image");

  std::vector<std::uint8_t> grey;
  if (depth == 1) {
    grey = std::move(image);
  } else if (raw) {
    grey = scale_raw16(image, pixels);
  } else {
    grey.resize(pixels);
    if (Trans16To8Img(image.data(), grey.data(), width, height) != 0)
      return out.error(kExitRefused, "the image could not be converted for display");
  }
  if (!write_grey_image(file, width, height, grey)) return out.error(kExitRefused, "could not write " + file);

  out.result("image saved to " + file + " (" + std::to_string(width) + " x " + std::to_string(height) +
                 (raw ? ", raw" : ", repaired") + ")",
             {{"file", file}, {"width", width}, {"height", height}, {"raw", raw}, {"bits_per_pixel", depth * 8}});
  return kExitOk;
}

}  // namespace dactyl::cli
