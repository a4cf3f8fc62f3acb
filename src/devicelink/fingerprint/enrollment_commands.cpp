// The enrollment steps one by one, the image upload with a parameter byte, and
// the template capacity derived from the firmware version.
#include <array>
#include <string_view>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "fingerprint/image_transfer.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CHECK_ENROLL_STATUS, protocol::CMD_ENROLL_REQUEST, protocol::CMD_QUERY_ENROLL_AMOUNT,
    protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER, protocol::CODE_OK,
    protocol::CommandBlock, protocol::StatusBlock, protocol::kTimeout10, protocol::kTimeout15;

namespace {

// Size of the zero-filled buffer the firmware version is read into; without a NUL in it, all 31
// bytes are searched.
constexpr int kFirmwareCapacityBytes = 31;
// A version containing this mark anywhere gives 16 templates per finger; any other version gives
// 8.
constexpr std::string_view kLargeCapacityMark = "56SH";
constexpr unsigned char kLargeCapacity = 16;
constexpr unsigned char kSmallCapacity = 8;

// Builds the poll shared by the enrollment commands: the command with parameter 0, sent on the
// current reader's handle, with clear_cancel set. Callers then add the finger byte and their own
// outcome handling.
PollSpec enrollment_poll(const CurrentReader& reader, std::uint8_t code, std::uint32_t timeout_seconds,
                         std::string_view log_name) {
  PollSpec exchange;
  exchange.handle = reader.handle();
  exchange.command = CommandBlock(code, 0);
  exchange.timeout_seconds = timeout_seconds;
  exchange.log_name = log_name;
  exchange.clear_cancel = true;
  return exchange;
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL QueryEnrollAmount(unsigned char finger, int* amount) {
  // A null output is refused before any exchange with the device.
  if (amount == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&] {
    const CurrentReader reader;
    PollSpec exchange = enrollment_poll(reader, CMD_QUERY_ENROLL_AMOUNT, kTimeout10, "QueryEnrollAmount");
    // Byte 3 of the command carries the finger index.
    exchange.command.set(3, finger);
    // On success the stored count is taken from byte 2 of the reply.
    exchange.on_ok = [&](const StatusBlock& reply) {
      *amount = reply.byte(2);
      return CODE_OK;
    };
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

DL_API unsigned char DL_CALL DoEnrollRequest(unsigned char finger) {
  return guarded<unsigned char>(CODE_ERROR, [&] {
    const CurrentReader reader;
    PollSpec exchange = enrollment_poll(reader, CMD_ENROLL_REQUEST, kTimeout15, "DoEnrollRequest");
    exchange.command.set(3, finger);
    // A cancel during this request reports CODE_ERROR, while CheckEnrollStatus reports a cancel as
    // CODE_CANCELING.
    exchange.cancel_result = CODE_ERROR;
    exchange.marks_in_progress = true;
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

DL_API unsigned char DL_CALL CheckEnrollStatus(void) {
  return guarded<unsigned char>(CODE_ERROR, [] {
    const CurrentReader reader;
    PollSpec exchange = enrollment_poll(reader, CMD_CHECK_ENROLL_STATUS, kTimeout15, "CheckEnrollStatus");
    exchange.cancel_result = CODE_CANCELING;
    exchange.marks_in_progress = true;
    // A fake-finger status is logged and returned as it is; every other status gets the standard
    // handling.
    exchange.on_status = [](const StatusBlock& reply) {
      if (reply.status != CODE_FAKE_FINGER) return kStandardOutcome;
      log_failure("CheckEnrollStatus", "CODE_FAKE_FINGER");
      return int{CODE_FAKE_FINGER};
    };
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

DL_API unsigned char DL_CALL RegModuleEx(DL_HANDLE handle, unsigned char parameter, unsigned char* image) {
  if (image == nullptr) return CODE_ERROR;
  // Any exception yields 2 rather than CODE_ERROR.
  return guarded<unsigned char>(
      2, [&] { return static_cast<unsigned char>(upload_image(handle, parameter, image, false)); });
}

DL_API unsigned char DL_CALL max_enroll_per_finger(unsigned char* count) {
  if (count == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    std::array<unsigned char, kFirmwareCapacityBytes> version{};
    // If the version cannot be read, count is left untouched.
    if (GetFirmwareVersion(0, kFirmwareCapacityBytes, version.data()) != CODE_OK) return CODE_ERROR;
    std::string_view text(reinterpret_cast<const char*>(version.data()), version.size());
    // Example: a version of 'A56SH' followed by NULs gives 16, and 'A56S' gives 8.
    text = text.substr(0, text.find('\0'));
    *count = text.find(kLargeCapacityMark) != std::string_view::npos ? kLargeCapacity : kSmallCapacity;
    return CODE_OK;
  });
}

}  // extern "C"
