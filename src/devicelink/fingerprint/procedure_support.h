// What the enrollment and verification procedures share: the size of their
// capture buffers, their picture of the sensor, and the making of the display
// image from a captured press.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "fingerprint/display_image.h"

namespace dactyl::link {

// The largest image the library geometry can describe: 255 × 255 reported by
// the reader, doubled by QuerySizeWithHandle_16, at 2 bytes per pixel. Capture
// buffers of procedures have this size, because the geometry is library-wide
// and another thread may change it while a procedure runs.
inline constexpr std::size_t kLargestImageBytes = std::size_t{2 * 255} * (2 * 255) * 2;

struct ProcedureImages {
  int width = 0;
  int height = 0;
  bool sixteen_bit = false;
  std::vector<std::uint8_t> capture;
  DisplayImage display;  // width × height bytes, the current display image
};

// What the SmartCard_ entries do before their procedure starts: check the
// connection, mark the device working and report the sensor size. 1, or the
// failure to return.
unsigned char prepare_smart_card_procedure(int* width, int* height);

// Queries the size (QuerySizeEx) and publishes a fresh display image. nullopt
// when the size query failed.
std::optional<ProcedureImages> prepare_procedure_images();

// Reads a press with `read` and renders it into the display image: 16-bit
// captures are converted, 8-bit ones copied. False when the read failed.
bool capture_for_display(unsigned char(DL_CALL* read)(unsigned char*), ProcedureImages& images);

}  // namespace dactyl::link
