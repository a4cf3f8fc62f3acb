/*
 * Sets up and runs the steps that the smart-card enrollment and verification procedures share.
 * prepare_smart_card_procedure moves the library geometry through query_size_for_caller.
 * prepare_procedure_images asks the reader's size without moving that geometry and sizes the
 * procedure's own buffers from it. capture_for_display must follow prepare_procedure_images,
 * because it writes into the capture and display buffers sized there.
 */
#include "protocol/commands.h"
#include "fingerprint/procedure_support.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "control/device_control.h"
#include "fingerprint/image_transfer.h"
#include "fingerprint/size_queries.h"
#include "imaging/display_conversion.h"
#include "imaging/sensor_geometry.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CODE_ERROR, protocol::CODE_OK;

unsigned char prepare_smart_card_procedure(int* width, int* height) {
  if (CheckDeviceConnection() != CODE_OK) return CODE_ERROR;
  ChangeDevStatus(kDeviceStatusWorking);
  const std::optional<ImageGeometry> reported = query_size_for_caller(CurrentReader().handle());
  if (!reported) return CODE_ERROR;
  *width = reported->width;
  *height = reported->height;
  return CODE_OK;
}

std::optional<ProcedureImages> prepare_procedure_images() {
  const std::optional<ImageGeometry> reported = ask_reader_geometry(CurrentReader().handle());
  if (!reported) return std::nullopt;
  ProcedureImages images;
  images.geometry = *reported;
  images.capture = make_work_buffer(reported->image_bytes());
  // The display buffer gets the larger pixel count. For example, a reader at 200×200 (40000
  // pixels) against a caller geometry of 160×160 (25600) gives 40000.
  images.display = publish_display_image(std::max(reported->pixel_count(), current_geometry().pixel_count()));
  return images;
}

bool capture_for_display(CorrectedImage which, ProcedureImages& images) {
  if (read_corrected_image(which, images.geometry, images.capture.data()) != CODE_OK) return false;
  // A sensor that reports no rows or no columns has nothing to show.
  const std::size_t pixels = images.geometry.pixel_count();
  if (pixels == 0) return true;
  std::span<std::uint8_t> display(images.display->data(), pixels);
  // A 16-bit capture spans 2 × pixels bytes and is converted down to `pixels` display bytes; an
  // 8-bit capture is copied byte for byte.
  if (images.geometry.bytes_per_pixel == 2)
    Convert16To8(std::span<const std::uint8_t>(images.capture.data(), 2 * pixels), display, images.geometry.width,
                 images.geometry.height);
  else std::memcpy(display.data(), images.capture.data(), pixels);
  return true;
}

}  // namespace dactyl::link
