// What the enrollment and verification procedures share: the size of their
// capture buffers, their picture of the sensor, and the making of the display
// image from a captured press.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "fingerprint/defect_correction.h"
#include "fingerprint/display_image.h"
#include "imaging/image_geometry.h"

namespace dactyl::link {

// A procedure's own picture of the sensor: the size the reader reported when
// the procedure started. It sizes the procedure's own buffers only; the
// caller's geometry stays what the caller's last size query made it.
struct ProcedureImages {
  ImageGeometry geometry;
  std::vector<std::uint8_t> capture;  // one image of `geometry`
  // The current display image: width × height bytes of `geometry`, in a buffer
  // that also holds the width × height of the caller's geometry, so a caller
  // that reads the display image by its own size never reads past it.
  DisplayImage display;
};

// What the SmartCard_ entries do before their procedure starts: check the
// connection, mark the device working and report the sensor size (the
// reader's answer, which becomes the geometry: the caller sizes its buffers
// from it). 1, or the failure to return.
unsigned char prepare_smart_card_procedure(int* width, int* height);

// Asks the reader for its size and publishes a fresh display image. nullopt
// when the size query failed.
std::optional<ProcedureImages> prepare_procedure_images();

// Reads a press (`which` corrected read) into the capture buffer and renders it
// into the display image: 16-bit captures are converted, 8-bit ones copied.
// False when the read failed.
bool capture_for_display(CorrectedImage which, ProcedureImages& images);

}  // namespace dactyl::link
