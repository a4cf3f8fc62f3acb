// The defect map built at connect, the repair of the corrected image reads,
// and the display conversion export.
#include "protocol/commands.h"
#include "fingerprint/defect_correction.h"

#include <span>

#include "dactyllink/dactyllink.h"
#include "fingerprint/correction_state.h"
#include "imaging/display_conversion.h"
#include "imaging/defect_repair.h"
#include "abi/export_guard.h"
#include "fingerprint/image_transfer.h"
#include "fingerprint/size_queries.h"
#include "imaging/sensor_geometry.h"
#include "transport/diagnostic_log.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_GET_IDENTIFY_IMAGE, protocol::CMD_GET_VERIFY_IMAGE,
    protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CODE_ERROR, protocol::CODE_OK, protocol::kTimeout10, protocol::kTimeout3;

namespace {
constexpr int kConversionRefused = -1;
}  // namespace

int BuildDefectMap() {
  EnterTestMode();  // its result does not matter: the base image read tells
  // The reader's size sizes the base image, a buffer of the library's own. It
  // becomes the caller's geometry only while none has been set: a connect
  // never moves the size of buffers a caller made from its own size query.
  const std::optional<ImageGeometry> reported = ask_reader_geometry(CurrentReader().handle());
  if (!reported || reported->image_bytes() == 0) return -1;
  adopt_connect_geometry(*reported);
  std::vector<std::uint8_t> base = make_work_buffer(reported->image_bytes());
  if (two_stage_read(CurrentReader().handle(), CMD_OUTPUT_BASE_IMAGE, kTimeout10, "", base.data(),
                     reported->image_bytes()) != CODE_OK)
    return -1;  // test mode is not left
  ExitTestMode();
  auto map = DefectMap::from_base_image(*reported, base);
  if (!map) return -1;
  publish_defect_map(std::move(*map));
  return 0;
}

int CorrectDefects(std::uint8_t* image, const ImageGeometry& read_geometry) {
  if (!correction_enabled()) return 0;
  // The reader is asked again, as the repair has always done, but its answer
  // only decides whether the repair fits: the image was read, and the
  // caller's buffer sized, with the geometry the caller last queried.
  const std::optional<ImageGeometry> reported = ask_reader_geometry(CurrentReader().handle());
  if (!reported) return kCorrectionSizeQueryFailed;
  if (image == nullptr) return kCorrectionNullImage;
  const auto map = current_defect_map();
  if (!map) return kCorrectionNoBaseImage;
  if (*reported != read_geometry) return kCorrectionSizeQueryFailed;
  switch (repair_defects(*map, read_geometry, std::span(image, read_geometry.image_bytes()))) {
    case RepairResult::kRepaired: return 0;
    case RepairResult::kNoGoodNeighbour: return kCorrectionNoGoodNeighbour;
    case RepairResult::kImageUnusable: break;
  }
  return kCorrectionNullImage;
}

unsigned char read_corrected_image(CorrectedImage which, const ImageGeometry& geometry, std::uint8_t* image) {
  if (image == nullptr) return CODE_ERROR;
  const CurrentReader reader;
  void* handle = reader.handle();
  const std::size_t bytes = geometry.image_bytes();
  switch (which) {
    case CorrectedImage::Identify:
      if (two_stage_read(handle, CMD_GET_IDENTIFY_IMAGE, kTimeout3, "GetIdentifyImage", image, bytes) != CODE_OK)
        return CODE_ERROR;
      break;
    case CorrectedImage::Enroll:
      if (!single_read(handle, CMD_GET_ENROLL_IMAGE, image, bytes)) {
        AppendLogLine("GetEnrollImage : RecvDataTransaction Fail");
        return CODE_ERROR;
      }
      break;
    case CorrectedImage::Verify:
      if (!single_read(handle, CMD_GET_VERIFY_IMAGE, image, bytes)) return CODE_ERROR;
      break;
  }
  CorrectDefects(image, geometry);  // a failed repair leaves the image as read
  return CODE_OK;
}

}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL GetIdentifyImage(unsigned char* image) {
  if (image == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(
      CODE_ERROR, [&] { return read_corrected_image(CorrectedImage::Identify, current_geometry(), image); });
}

DL_API unsigned char DL_CALL GetEnrollImage(unsigned char* image) {
  if (image == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(
      CODE_ERROR, [&] { return read_corrected_image(CorrectedImage::Enroll, current_geometry(), image); });
}

DL_API unsigned char DL_CALL GetVerifyImage(unsigned char* image) {
  if (image == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(
      CODE_ERROR, [&] { return read_corrected_image(CorrectedImage::Verify, current_geometry(), image); });
}

DL_API int DL_CALL Trans16To8Img(const unsigned char* image16, unsigned char* image8, int width, int height) {
  if (image16 == nullptr || image8 == nullptr || width < 0 || height < 0) return kConversionRefused;
  return guarded<int>(kConversionRefused, [&]() -> int {
    if (current_geometry().bytes_per_pixel != 2) return kConversionRefused;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool converted = Convert16To8(std::span(image16, 2 * pixels), std::span(image8, pixels), width, height);
    return converted ? 0 : kConversionRefused;
  });
}

}  // extern "C"
