#include "protocol/commands.h"
#include "fingerprint/procedure_support.h"

#include <cstring>

#include "control/device_control.h"

namespace dactyl::link {

unsigned char prepare_smart_card_procedure(int* width, int* height) {
  if (CheckDeviceConnection() != CODE_OK) return CODE_ERROR;
  ChangeDevStatus(kDeviceStatusWorking);
  unsigned char bytes_per_pixel = 0;
  return QuerySizeEx(width, height, &bytes_per_pixel);
}

std::optional<ProcedureImages> prepare_procedure_images() {
  ProcedureImages images;
  unsigned char bytes_per_pixel = 0;
  if (QuerySizeEx(&images.width, &images.height, &bytes_per_pixel) != CODE_OK) return std::nullopt;
  images.sixteen_bit = bytes_per_pixel == 2;
  images.capture.assign(kLargestImageBytes, 0);
  images.display =
      publish_display_image(static_cast<std::size_t>(images.width) * static_cast<std::size_t>(images.height));
  return images;
}

bool capture_for_display(unsigned char(DL_CALL* read)(unsigned char*), ProcedureImages& images) {
  if (read(images.capture.data()) != CODE_OK) return false;
  if (images.sixteen_bit)
    Trans16To8Img(images.capture.data(), images.display->data(), images.width, images.height);
  else
    std::memcpy(images.display->data(), images.capture.data(), images.display->size());
  return true;
}

}  // namespace dactyl::link
