// Writes synthetic impressions to PNG files so a person can look at them.
// Not part of the test run.
//
//   dump_prints OUT_DIR [--size WxH] [--presses N] [--fake] FINGER...
//
// Each finger gives OUT_DIR/finger<F>_press<P>.png for presses 0..N-1.

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simulator/prints/print_generator.h"

namespace {

// Converts the signal to 8-bit grey and writes a one-channel PNG whose row stride equals the
// width. stbi_write_png returns 0 on failure, which becomes false here.
bool write_png(const std::string& path, const dactyl::sim::SignalImage& image) {
  const auto grey = dactyl::sim::to_grey8(image);
  return stbi_write_png(path.c_str(), image.width, image.height, 1, grey.data(), image.width) != 0;
}

}  // namespace

// Exits with 2 on bad usage or a malformed size, with 1 if any PNG cannot be written, and with 0
// otherwise. It stops at the first write failure.
int main(int argc, char** argv) {
  // At least OUT_DIR and one more argument are needed.
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR [--size WxH] [--presses N] [--fake] FINGER...\n", argv[0]);
    return 2;
  }
  const std::string out_dir = argv[1];
  int width = 160;
  int height = 160;
  int presses = 4;
  bool fake = false;
  std::vector<std::uint32_t> fingers;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      // A size that does not read as two integers separated by 'x' ends the program with 2.
      if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2) return 2;
    } else if (arg == "--presses" && i + 1 < argc) {
      // A count of 0 or less writes no press files for any finger.
      presses = std::atoi(argv[++i]);
    } else if (arg == "--fake") {
      fake = true;
    } else {
      // Any other argument is taken as a decimal finger number.
      fingers.push_back(static_cast<std::uint32_t>(std::strtoul(arg.c_str(), nullptr, 10)));
    }
  }

  // One generator for all fingers, so each finger's pattern is grown once and reused for every
  // press.
  dactyl::sim::PrintGenerator prints;
  if (fake) {
    const std::string path = out_dir + "/fake.png";
    // The fake picture is drawn with index 1 and the chosen size, and is written before any
    // finger.
    if (!write_png(path, dactyl::sim::PrintGenerator::fake_impression(1, width, height))) return 1;
    std::printf("%s\n", path.c_str());
  }
  for (const auto finger : fingers) {
    for (int p = 0; p < presses; ++p) {
      const std::string path = out_dir + "/finger" + std::to_string(finger) + "_press" + std::to_string(p) + ".png";
      if (!write_png(path, prints.impression(finger, static_cast<std::uint32_t>(p), width, height))) return 1;
      std::printf("%s\n", path.c_str());
    }
  }
  return 0;
}
