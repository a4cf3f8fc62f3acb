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

// Larger than any sensor; a reader reporting more is not believed.
constexpr int kMaxSide = 4096;
// The library copies what the card sent and leaves the rest of the buffer as
// it was, so a short answer shows as bytes that keep their filling. Two
// readings with different fillings tell a short answer from an image that
// happens to end in the filling value.
constexpr std::uint8_t kFirstFilling = 0xA5;
constexpr std::uint8_t kSecondFilling = 0x5A;

// Raw 16-bit values are scaled into 8 bits linearly, nothing else.
std::vector<std::uint8_t> scale_raw16(const std::vector<std::uint8_t>& image, std::size_t pixels) {
  std::vector<std::uint16_t> values(pixels);
  for (std::size_t i = 0; i < pixels; ++i) values[i] = static_cast<std::uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
  const std::uint16_t top = std::max<std::uint16_t>(1, *std::max_element(values.begin(), values.end()));
  std::vector<std::uint8_t> out(pixels);
  for (std::size_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint8_t>(values[i] * 255u / top);
  return out;
}

struct ImageRead {
  bool ok = false;
  std::size_t received = 0;  // bytes the card sent
};

// Reads the image of the capture into `image` (sized for the full image).
ImageRead read_capture_image(std::vector<std::uint8_t>& image) {
  std::fill(image.begin(), image.end(), kFirstFilling);
  if (GetIdentifyImage(image.data()) != DL_CODE_OK) return {};
  if (image.back() != kFirstFilling) return {true, image.size()};
  std::vector<std::uint8_t> again(image.size(), kSecondFilling);
  if (GetIdentifyImage(again.data()) != DL_CODE_OK) return {};
  std::size_t received = image.size();
  while (received > 0 && image[received - 1] == kFirstFilling && again[received - 1] == kSecondFilling) --received;
  return {true, received};
}

}  // namespace

int run_capture(const Output& out, InterruptGuard& interrupt, const std::string& file, bool raw) {
  if (!supported_image_file(file)) return out.error(kExitUsage, "the output file must end in .png or .bmp: " + file);

  int width = 0, height = 0;
  unsigned char depth = 1;
  if (QuerySizeEx(&width, &height, &depth) != DL_CODE_OK)
    return out.error(kExitRefused, "the reader did not report its sensor size");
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
    return out.error(kExitRefused, interrupt.interrupted() ? "cancelled" : "the card could not capture the finger");
  }

  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> image(pixels * depth);
  if (raw) sew_patch_enable(0);
  const ImageRead read = read_capture_image(image);
  if (raw) sew_patch_enable(1);
  if (!read.ok) return out.error(kExitRefused, "the card did not send the image");
  if (read.received == 0) return out.error(kExitRefused, "the card sent an empty image; nothing was saved");
  if (read.received < image.size())
    return out.error(kExitRefused, "the card sent only " + std::to_string(read.received) + " of " +
                                       std::to_string(image.size()) + " image bytes; nothing was saved");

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
