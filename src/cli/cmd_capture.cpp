// `dactyl capture --out FILE [--raw]`: the card captures a press (as for an
// identification) and the library returns its image, repaired and converted
// for display unless --raw asks for the sensor's own values.
#include <algorithm>
#include <vector>

#include "subcommands.h"
#include "dactyllink/dactyllink.h"
#include "image_file.h"

namespace dactyl::cli {

namespace {

// Larger than any sensor; a reader reporting more is not believed.
constexpr int kMaxSide = 4096;

// Raw 16-bit values are scaled into 8 bits linearly, nothing else.
std::vector<std::uint8_t> scale_raw16(const std::vector<std::uint8_t>& image, std::size_t pixels) {
  std::vector<std::uint16_t> values(pixels);
  for (std::size_t i = 0; i < pixels; ++i) values[i] = static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  const std::uint16_t top = std::max<std::uint16_t>(1, *std::max_element(values.begin(), values.end()));
  std::vector<std::uint8_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint8_t>(values[i] * 255u / top);
  return out;
}

// Rows at the end of the image in which every byte is 0. The library hands
// over what the card sent and zeros for what it did not, so an empty or cut
// answer shows as blank rows at the end; a sensor, whose pixels always carry
// some signal and noise, never reads a whole row of exact zeros.
int blank_rows_at_end(const std::vector<std::uint8_t>& image, int height) {
  const std::size_t row = image.size() / static_cast<std::size_t>(height);
  int blank = 0;
  while (blank < height) {
    const auto end = image.end() - static_cast<std::ptrdiff_t>(row) * blank;
    if (std::any_of(end - static_cast<std::ptrdiff_t>(row), end, [](std::uint8_t b) { return b != 0; })) break;
    ++blank;
  }
  return blank;
}

}  // namespace

int run_capture(const Output& out, InterruptGuard& interrupt, const std::string& file, bool raw) {
  if (!supported_image_file(file)) return out.error(kExitUsage, "the output file must end in .png or .bmp: " + file);

  int width = 0, height = 0;
  unsigned char depth = 1;
  if (QuerySizeEx(&width, &height, &depth) != DL_CODE_OK)
    return card_failure(out, "the reader did not report its sensor size");
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || (depth != 1 && depth != 2))
    return out.error(kExitRefused, "the reader reported an impossible sensor size: " + std::to_string(width) + " x " +
                                       std::to_string(height) + ", " + std::to_string(depth) + " bytes per pixel");

  out.progress("press your finger", {{"event", "press_finger"}});
  unsigned char finger = 0;
  if (!interrupt.begin_wait()) return out.error(kExitRefused, "cancelled");
  const unsigned char captured = DoIdentifyRequest(&finger);
  interrupt.end_wait();
  if (captured != DL_CODE_MATCH && captured != DL_CODE_NOT_MATCH) {
    interrupt.settle();
    return interrupt.interrupted() ? out.error(kExitRefused, "cancelled")
                                   : card_failure(out, "the card could not capture the finger");
  }

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> image(pixels * depth);
  if (raw) sew_patch_enable(0);
  const unsigned char read = GetIdentifyImage(image.data());
  if (raw) sew_patch_enable(1);
  if (read != DL_CODE_OK) return card_failure(out, "the card did not send the image");
  const int blank = blank_rows_at_end(image, height);
  if (blank == height) return out.error(kExitRefused, "the card sent an empty image; nothing was saved");
  if (blank > 0)
    return out.error(kExitRefused, "the card sent only the first " + std::to_string(height - blank) + " of " +
                                       std::to_string(height) + " rows of the image; nothing was saved");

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
  if (auto failed = write_grey_image(file, width, height, grey))
    return out.error(kExitNotSaved, *failed + "; the image was not saved");

  out.result("image saved to " + file + " (" + std::to_string(width) + " x " + std::to_string(height) +
                 (raw ? ", raw" : ", repaired") + ")",
             {{"file", file}, {"width", width}, {"height", height}, {"raw", raw}, {"bits_per_pixel", depth * 8}});
  return kExitOk;
}

}  // namespace dactyl::cli
