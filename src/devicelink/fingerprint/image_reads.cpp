// Image reads as the sensor delivers them, the image upload, the finger
// capture shortcut and the image check.
#include <algorithm>
#include <cstring>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "fingerprint/image_transfer.h"
#include "transport/clock.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CHECK_IMAGE, protocol::CMD_DUMP_FLASH_IMAGE, protocol::CMD_FINGER_STATUS,
    protocol::CMD_GET_CURRENT_IMAGE, protocol::CMD_GET_RAW_IMAGE, protocol::CODE_BUSY, protocol::CODE_ERROR,
    protocol::CODE_FAKE_FINGER, protocol::CODE_FINGER_STATE_13, protocol::CODE_FINGER_STATE_15, protocol::CODE_OK,
    protocol::CommandBlock, protocol::StatusBlock, protocol::kTimeout10;

namespace {

// SimpleGetFingerprint's results besides 1 (captured) and 0 (no finger).
constexpr int kFingerprintTransferFailed = 251;
// 252 means the reply echoed another command and 253 an unexpected status.
constexpr int kFingerprintWrongEcho = 252;
constexpr int kFingerprintOtherStatus = 253;
// A null buffer gives -1, before any device exchange.
constexpr int kFingerprintNullBuffer = -1;

// A two-stage read of one image of the current geometry, in the 10 s of the image reads.
unsigned char two_stage_read_current(void* handle, std::uint8_t code, std::string_view log_name, unsigned char* image) {
  // Writes current_image_bytes() into image, so the buffer must hold at least that many bytes.
  if (image == nullptr) return CODE_ERROR;
  return static_cast<unsigned char>(two_stage_read(handle, code, kTimeout10, log_name, image, current_image_bytes()));
}

// A complete read returns 0 rather than CODE_OK; a failed status copies nothing, while a failed
// data request still copies the work buffer and sets size but returns CODE_ERROR.
unsigned char simple_get_image(void* handle, unsigned char* image, int* size) {
  if (image == nullptr || size == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    const std::size_t bytes = current_image_bytes();
    BufferRead read = buffer_image_read(handle, bytes);
    if (read.end == BufferRead::End::StatusFailed) return CODE_ERROR;
    // The work buffer goes to the caller even after a failed data request.
    std::memcpy(image, read.work.data(), bytes);
    *size = static_cast<int>(bytes);
    return read.end == BufferRead::End::Done ? 0 : CODE_ERROR;
  });
}

// Two requests on the same command: parameter 0 asks for the finger state as a status block,
// parameter 1 fetches the whole image into the work buffer.
int simple_get_fingerprint(unsigned char* image) {
  const std::size_t bytes = current_image_bytes();
  std::vector<std::uint8_t> work = make_work_buffer(bytes);
  const CurrentReader reader;
  void* handle = reader.handle();
  if (!receive(handle, CommandBlock(CMD_FINGER_STATUS, 0), work.data(), StatusBlock::kSize, kTimeout10)) {
    AppendLogLine("SimpleGetFingerprint : RecvDataTransaction Fail(CMD_FLAG)");
    return kFingerprintTransferFailed;
  }
  const StatusBlock status = StatusBlock::parse(work.data());
  if (status.echo != CMD_FINGER_STATUS) return kFingerprintWrongEcho;
  // Either of these two finger states counts as no finger and returns 0 with image untouched.
  if (status.status == CODE_FINGER_STATE_13 || status.status == CODE_FINGER_STATE_15) return 0;
  if (status.status != CODE_OK) return kFingerprintOtherStatus;
  int result = 1;
  // A failed image transfer still copies the work buffer into image but returns 251.
  if (!receive_whole(handle, CommandBlock(CMD_FINGER_STATUS, 1), work.data(), static_cast<std::uint32_t>(bytes),
                     kTimeout10)) {
    AppendLogLine("SimpleGetFingerprint : RecvDataTransaction Fail(STATUS_FLAG)");
    result = kFingerprintTransferFailed;
  }
  std::memcpy(image, work.data(), bytes);
  return result;
}

// Phase one polls with parameter 0 until the device reports a press; phase two is a standard
// polled exchange with parameter 1 that yields the check result.
unsigned char check_image(unsigned char* result) {
  const CurrentReader reader;
  void* handle = reader.handle();
  const CommandBlock first = CommandBlock(CMD_CHECK_IMAGE, 0);
  // The first phase waits for the finger: it ends on a press, or on DoCancel
  // (a cancel raised before the check started does not count).
  CancelRequested.store(0);
  for (;;) {
    // Checked before each poll, so a cancel arriving during a wait ends the check with CODE_ERROR.
    if (CancelRequested.load() != 0) return CODE_ERROR;
    std::uint8_t raw[StatusBlock::kSize] = {};
    if (!receive(handle, first, raw, sizeof raw, kTimeout10)) {
      AppendLogLine("CheckImage(CMD_FLAG) : RecvDataTransaction Fail");
      return CODE_ERROR;
    }
    const StatusBlock reply = StatusBlock::parse(raw);
    if (reply.echo != CMD_CHECK_IMAGE) {
      AppendLogLine("CheckImage(CMD_FLAG) : Buffer[0] != LastCmd");
      return CODE_ERROR;
    }
    if (reply.status == CODE_OK) break;
    if (reply.status == CODE_ERROR) {
      AppendLogLine("CheckImage(CMD_FLAG) : CODE_ERROR");
      return CODE_ERROR;
    }
    // Any status other than OK, ERROR or BUSY ends the check without a log line; BUSY waits one
    // tick and polls again.
    if (reply.status != CODE_BUSY) return CODE_ERROR;
    // The tick wait is given stop_on_cancel; the check at the top of the loop then acts on any
    // cancel.
    clock().wait_until(clock().now_ms() + kTickMs, stop_on_cancel());
  }

  PollSpec exchange;
  exchange.handle = handle;
  exchange.command = CommandBlock(CMD_CHECK_IMAGE, 1);
  exchange.timeout_seconds = kTimeout10;
  exchange.log_name = "CheckImage(STATUS_FLAG)";
  // Byte 2 of the final reply is written to result.
  exchange.on_ok = [&](const StatusBlock& reply) {
    *result = reply.byte(2);
    return CODE_OK;
  };
  // A fake-finger status is logged and returned as it is; other statuses get the standard
  // handling.
  exchange.on_status = [](const StatusBlock& reply) {
    if (reply.status != CODE_FAKE_FINGER) return kStandardOutcome;
    log_failure("CheckImage(STATUS_FLAG)", "CODE_FAKE_FINGER");
    return int{CODE_FAKE_FINGER};
  };
  return static_cast<unsigned char>(PolledExchange(exchange));
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL GetRawImage(unsigned char* image) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    // Only this read and its handle form log under a name; the current-image and flash reads pass
    // an empty name.
    return two_stage_read_current(CurrentReader().handle(), CMD_GET_RAW_IMAGE, "GetRawImage", image);
  });
}

DL_API unsigned char DL_CALL GetRawImageWithHandle(DL_HANDLE handle, unsigned char* image) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return two_stage_read_current(handle, CMD_GET_RAW_IMAGE, "GetRawImage", image);
  });
}

DL_API unsigned char DL_CALL GetCurrentImage(unsigned char* image) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return two_stage_read_current(CurrentReader().handle(), CMD_GET_CURRENT_IMAGE, "", image);
  });
}

DL_API unsigned char DL_CALL GetCurrentImageWithHandle(DL_HANDLE handle, unsigned char* image) {
  return guarded<unsigned char>(
      CODE_ERROR, [&]() -> unsigned char { return two_stage_read_current(handle, CMD_GET_CURRENT_IMAGE, "", image); });
}

DL_API unsigned char DL_CALL DumpFlashImage(unsigned char* image) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return two_stage_read_current(CurrentReader().handle(), CMD_DUMP_FLASH_IMAGE, "", image);
  });
}

DL_API unsigned char DL_CALL DumpFlashImageWithHandle(DL_HANDLE handle, unsigned char* image) {
  return guarded<unsigned char>(
      CODE_ERROR, [&]() -> unsigned char { return two_stage_read_current(handle, CMD_DUMP_FLASH_IMAGE, "", image); });
}

DL_API unsigned char DL_CALL GetBufferImage(int width, int height, unsigned char* image) {
  // Negative sizes are refused before they are converted to size_t.
  if (image == nullptr || width < 0 || height < 0) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Example: 256 by 360 asks for 92160 bytes; any size above kMaxImageTransferBytes is refused
    // before any device exchange.
    if (bytes > kMaxImageTransferBytes) return CODE_ERROR;
    BufferRead read = buffer_image_read(CurrentReader().handle(), bytes);
    // Unlike SimpleGetImage, any ending but Done copies nothing into image.
    if (read.end != BufferRead::End::Done) return CODE_ERROR;
    std::memcpy(image, read.work.data(), bytes);
    return CODE_OK;
  });
}

DL_API unsigned char DL_CALL SimpleGetImage(unsigned char* image, int* size) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_get_image(CurrentReader().handle(), image, size); });
}

DL_API unsigned char DL_CALL SimpleGetImageWithHandle(DL_HANDLE handle, unsigned char* image, int* size) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_get_image(handle, image, size); });
}

DL_API int DL_CALL SimpleGetFingerprint(unsigned char* image) {
  if (image == nullptr) return kFingerprintNullBuffer;
  // An exception yields 251, the same result as a failed transfer.
  return guarded<int>(kFingerprintTransferFailed, [&] { return simple_get_fingerprint(image); });
}

DL_API unsigned char DL_CALL SimpleSentImage(unsigned char* image) {
  if (image == nullptr) return CODE_ERROR;
  // Uploads with parameter 1 on the current reader; an exception yields 2.
  return guarded<unsigned char>(
      2, [&] { return static_cast<unsigned char>(upload_image(CurrentReader().handle(), 1, image, true)); });
}

DL_API unsigned char DL_CALL SimpleSentImageWithHandle(DL_HANDLE, unsigned char*) { return 0; }

DL_API unsigned char DL_CALL CheckImage(unsigned char* result) {
  if (result == nullptr) return CODE_ERROR;
  // result is written only when the second phase succeeds.
  return guarded<unsigned char>(CODE_ERROR, [&] { return check_image(result); });
}

}  // extern "C"
