// Finger deletion, card issuing and the firmware version.
#include "fingerprint/card_commands.h"

#include <array>
#include <cstring>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "control/device_control.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CHECK_CARD_ISSUED, protocol::CMD_DELETE_FINGER, protocol::CMD_GET_FIRMWARE_VERSION,
    protocol::CMD_ISSUE_CARD, protocol::CODE_ERROR, protocol::CODE_OK, protocol::CommandBlock, protocol::StatusBlock,
    protocol::kTimeout10, protocol::kTimeout3;

namespace {

// The firmware version reply: one unused byte, then 128 bytes of text.
constexpr std::size_t kFirmwareReplyBytes = 129;
constexpr std::size_t kFirmwareTextBytes = 128;
// Sent in byte 3 of the request; 0x80 is 128, the same count as kFirmwareTextBytes.
constexpr std::uint8_t kFirmwareRequestLength = 0x80;

// One CMD_DELETE_FINGER exchange with the slot number in byte 3; the cancel flag is cleared as the
// exchange starts, and the PolledExchange result is narrowed to a byte.
unsigned char delete_finger(std::uint8_t finger) {
  const CurrentReader reader;
  PollSpec exchange;
  exchange.handle = reader.handle();
  exchange.command = CommandBlock(CMD_DELETE_FINGER, 1).set(3, finger);
  exchange.timeout_seconds = kTimeout10;
  exchange.log_name = "DoDeleteFingerRequest";
  exchange.transfer_fail_suffix = "RecvDataTransaction";
  exchange.clear_cancel = true;
  return static_cast<unsigned char>(PolledExchange(exchange));
}

unsigned char firmware_version(void* handle, int offset, int length, unsigned char* out) {
  // The reply holds 128 bytes of text; a window outside them is refused
  // before anything is sent.
  if (offset < 0 || length < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(length) > kFirmwareTextBytes)
    return CODE_ERROR;
  // A null `out` is accepted only for an empty window; the request is still sent, but nothing is
  // copied.
  if (out == nullptr && length > 0) return CODE_ERROR;
  // A cancel raised before this request is dropped.
  CancelRequested.store(0);
  std::array<std::uint8_t, kFirmwareReplyBytes> reply{};
  const CommandBlock command = CommandBlock(CMD_GET_FIRMWARE_VERSION, 0).set(3, kFirmwareRequestLength);
  if (!receive(handle, command, reply.data(), kFirmwareReplyBytes, kTimeout3)) {
    AppendLogLine("GetFirmwareVersion : RecvDataTransaction Fail");
    return CODE_ERROR;
  }
  // The reply's first byte is skipped, so offset 0 maps to reply[1]; offset 120 with length 8
  // copies reply[121..128], the last text byte.
  if (length > 0) std::memcpy(out, reply.data() + 1 + offset, static_cast<std::size_t>(length));
  return CODE_OK;
}

}  // namespace

unsigned char delete_fingers(std::uint8_t finger) {
  if (finger != kAllFingers) return delete_finger(finger);
  // Starts at 1 so the loop runs; it stops after the first failed slot. A failure at slot 3
  // returns that result, and slots 4 and 5 are never tried.
  unsigned char result = 1;
  for (std::uint8_t slot = kFirstFinger; slot <= kLastFinger && result == CODE_OK; ++slot) result = delete_finger(slot);
  return result;
}

}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL DoDeleteFingerRequest(unsigned char finger) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return delete_finger(finger); });
}

DL_API unsigned char DL_CALL SmartCard_delete_finger(unsigned char finger) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    // Any failure, whether of one slot or of the loop over all five, becomes CODE_ERROR, and the
    // LEDs are settled only after a full success.
    if (delete_fingers(finger) != CODE_OK) return CODE_ERROR;
    SettleLeds();
    return CODE_OK;
  });
}

// Also run by the issuing procedure's thread, which then closes the device.
DL_API unsigned char DL_CALL IssueCard(void) {
  return guarded<unsigned char>(CODE_ERROR, [] {
    const CurrentReader reader;
    PollSpec exchange;
    exchange.handle = reader.handle();
    exchange.command = CommandBlock(CMD_ISSUE_CARD, 0);
    exchange.timeout_seconds = kTimeout3;
    exchange.log_name = "IssueCard";
    exchange.transfer_fail_suffix = "RecvDataTransaction";
    exchange.clear_cancel = true;
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

DL_API unsigned char DL_CALL CheckCardIssued(unsigned char* issued) {
  // Checked before the guard, so a null pointer never reaches the exchange.
  if (issued == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&] {
    const CurrentReader reader;
    PollSpec exchange;
    exchange.handle = reader.handle();
    exchange.command = CommandBlock(CMD_CHECK_CARD_ISSUED, 0);
    exchange.timeout_seconds = kTimeout3;
    exchange.clear_cancel = true;
    // Byte 2 of the reply decides the answer: exactly 1 stores 1, and any other value stores 0.
    exchange.on_ok = [&](const StatusBlock& reply) {
      *issued = reply.byte(2) == 1 ? 1 : 0;
      return CODE_OK;
    };
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

DL_API unsigned char DL_CALL GetFirmwareVersion(int offset, int length, unsigned char* out) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return firmware_version(CurrentReader().handle(), offset, length, out); });
}

// The same read as GetFirmwareVersion, on the given handle instead of the current reader's.
DL_API unsigned char DL_CALL GetFirmwareVersionWithHandle(DL_HANDLE handle, int offset, int length,
                                                          unsigned char* out) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return firmware_version(handle, offset, length, out); });
}

}  // extern "C"
