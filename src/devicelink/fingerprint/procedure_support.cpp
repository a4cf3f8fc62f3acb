#include "fingerprint/procedure_support.h"

#include <cstring>

#include "maintenance/device_control.h"

namespace dactyl::link {

unsigned char prepare_smart_card_procedure(int* width, int* height) {
  if (CheckDeviceConnection() != 1) return 2;
  ChangeDevStatus(kDeviceStatusWorking);
  unsigned char bytes_per_pixel = 0;
  return QuerySizeEx(width, height, &bytes_per_pixel);
}

std::optional<ProcedureImages> prepare_procedure_images() {
  ProcedureImages images;
  unsigned char bytes_per_pixel = 0;
  if (QuerySizeEx(&images.width, &images.height, &bytes_per_pixel) != 1) return std::nullopt;
  images.sixteen_bit = bytes_per_pixel == 2;
  images.capture.assign(kLargestImageBytes, 0);
  images.display =
      publish_display_image(static_cast<std::size_t>(images.width) * static_cast<std::size_t>(images.height));
  return images;
}

bool capture_for_display(unsigned char(DL_CALL* read)(unsigned char*), ProcedureImages& images) {
  if (read(images.capture.data()) != 1) return false;
  if (images.sixteen_bit)
    Trans16To8Img(images.capture.data(), images.display->data(), images.width, images.height);
  else
    std::memcpy(images.display->data(), images.capture.data(), images.display->size());
  return true;
}

}  // namespace dactyl::link
