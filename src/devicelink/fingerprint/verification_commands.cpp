// Verification against one slot, identification among all slots (with a fresh
// capture or an uploaded image), finger presence and the matching time.
#include <array>

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "fingerprint/image_transfer.h"
#include "transport/device_io.h"
#include "transport/diagnostic_log.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CHECK_IDENTIFY_STATUS, protocol::CMD_CHECK_VERIFY_STATUS, protocol::CMD_FINGER_STATUS,
    protocol::CMD_GET_VERIFY_PERIOD, protocol::CMD_IDENTIFY_REQUEST, protocol::CMD_VERIFY_REQUEST,
    protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER, protocol::CODE_FINGER_STATE_13,
    protocol::CODE_FINGER_STATE_15, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::StatusBlock, protocol::kTimeout10,
    protocol::kTimeout15, protocol::kTimeout3;

namespace {

constexpr int kNoAnswer = -1;  // finger queries: transfer failed or wrong echo
// Failed transfers in the verification polls are tried again for this long.
constexpr std::uint32_t kVerifyRetryMs = 5000;
constexpr std::size_t kVerifyPeriodBytes = 10;

// The finger-status request: its status byte, or nullopt on no usable answer.
std::optional<std::uint8_t> finger_state() {
  std::uint8_t raw[StatusBlock::kSize] = {};
  if (!receive(CurrentReader().handle(), CommandBlock(CMD_FINGER_STATUS, 0), raw, sizeof raw, kTimeout15))
    return std::nullopt;
  const StatusBlock reply = StatusBlock::parse(raw);
  if (reply.echo != CMD_FINGER_STATUS) return std::nullopt;
  return reply.status;
}

// Steps 1 and 3 of a verification: one request whose OK lets it go on.
// nullopt to go on, else the result.
std::optional<int> verify_once(void* handle, std::uint8_t code, std::uint8_t finger) {
  std::uint8_t raw[StatusBlock::kSize] = {};
  if (!receive(handle, CommandBlock(code, 0).set(3, finger), raw, sizeof raw, kTimeout10)) return CODE_ERROR;
  const StatusBlock reply = StatusBlock::parse(raw);
  if (reply.echo != code) return CODE_ERROR;
  if (reply.status == CODE_OK) return std::nullopt;
  if (reply.status == CODE_CANCELING || reply.status == CODE_UNKNOWN_CMD) return reply.status;
  return CODE_ERROR;
}

// Steps 2 and 4: a silent poll; failed transfers are tried again for at most
// 5 s, and a cancel ends it with 8.
PollSpec verify_poll(void* handle, std::uint8_t code, std::uint8_t finger) {
  PollSpec exchange;
  exchange.handle = handle;
  exchange.command = CommandBlock(code, 1).set(3, finger);
  exchange.timeout_seconds = kTimeout10;
  exchange.cancel_result = CODE_CANCELING;
  exchange.retry_failed_transfers_ms = kVerifyRetryMs;
  return exchange;
}

unsigned char verify(std::uint8_t finger) {
  const CurrentReader reader;
  void* handle = reader.handle();
  CancelRequested.store(0);
  // Held for the whole verification: DoCancel sends its cancel only after this
  // call has returned, so the two never interleave on the reader.
  InProgressMark in_progress(true);

  if (auto result = verify_once(handle, CMD_VERIFY_REQUEST, finger)) return static_cast<unsigned char>(*result);
  const int accepted = PolledExchange(verify_poll(handle, CMD_VERIFY_REQUEST, finger));
  if (accepted != CODE_OK) return static_cast<unsigned char>(accepted);

  if (auto result = verify_once(handle, CMD_CHECK_VERIFY_STATUS, finger)) return static_cast<unsigned char>(*result);
  PollSpec verdict = verify_poll(handle, CMD_CHECK_VERIFY_STATUS, finger);
  verdict.on_status = [](const StatusBlock& reply) -> int {
    if (reply.status == CODE_MATCH || reply.status == CODE_NOT_MATCH || reply.status == CODE_FAKE_FINGER)
      return int{reply.status};
    return CODE_ERROR;
  };
  verdict.on_ok = [](const StatusBlock&) -> int { return CODE_ERROR; };  // CODE_OK is no verdict
  return static_cast<unsigned char>(PolledExchange(verdict));
}

PollSpec identify_poll(void* handle, std::uint8_t code, std::string_view log_name) {
  PollSpec exchange;
  exchange.handle = handle;
  exchange.command = CommandBlock(code, 0);
  exchange.timeout_seconds = kTimeout15;
  exchange.log_name = log_name;
  exchange.transfer_fail_suffix = "RecvDataTransaction";
  exchange.cancel_result = CODE_CANCELING;
  return exchange;
}

// Identification; with an image, the image is uploaded instead of a capture.
unsigned char identify(unsigned char* matched_finger, unsigned char* image) {
  const CurrentReader reader;
  void* handle = reader.handle();
  CancelRequested.store(0);
  InProgressMark in_progress(true);
  if (image == nullptr) finger_state();  // wakes the sensor; its answer does not matter

  const int started =
      PolledExchange(identify_poll(handle, CMD_IDENTIFY_REQUEST, "DoIdentifyRequest(CMD_IDENTIFY_REQUEST)"));
  if (started != CODE_OK) return static_cast<unsigned char>(started);
  if (image != nullptr) {
    const int uploaded = upload_image(handle, 1, image, true);
    if (uploaded != CODE_OK) return static_cast<unsigned char>(uploaded);
  }

  PollSpec check = identify_poll(handle, CMD_CHECK_IDENTIFY_STATUS, "DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS)");
  check.on_status = [&](const StatusBlock& reply) {
    if (reply.status == CODE_MATCH) {
      *matched_finger = reply.byte(2);
      return int{CODE_MATCH};
    }
    if (reply.status == CODE_NOT_MATCH) return int{CODE_NOT_MATCH};
    return kStandardOutcome;
  };
  check.on_ok = [](const StatusBlock&) {
    // CODE_OK carries no verdict; it counts as an unlisted status.
    log_failure("DoIdentifyRequest(CMD_CHECK_IDENTIFY_STATUS)", "default");
    return CODE_ERROR;
  };
  return static_cast<unsigned char>(PolledExchange(check));
}

std::int32_t le32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API int DL_CALL IsFingerOn(void) {
  return guarded<int>(kNoAnswer, [] {
    auto state = finger_state();
    if (!state) return kNoAnswer;
    return *state == CODE_OK ? 1 : 0;
  });
}

DL_API int DL_CALL FingerStatus(unsigned char* state) {
  if (state == nullptr) return kNoAnswer;
  return guarded<int>(kNoAnswer, [&] {
    auto answer = finger_state();
    if (!answer) return kNoAnswer;
    *state = *answer == CODE_OK || *answer == CODE_FINGER_STATE_15 ? *answer : CODE_FINGER_STATE_13;
    return 0;
  });
}

DL_API unsigned char DL_CALL DoVerifyRequest(unsigned char finger) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return verify(finger); });
}

DL_API unsigned char DL_CALL DoIdentifyRequest(unsigned char* matched_finger) {
  if (matched_finger == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&] { return identify(matched_finger, nullptr); });
}

DL_API unsigned char DL_CALL DoIdentifyRequestEx(unsigned char* matched_finger, unsigned char* image) {
  if (matched_finger == nullptr || image == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&] { return identify(matched_finger, image); });
}

DL_API unsigned char DL_CALL GetVerifyPeriod(int* first, int* second) {
  if (first == nullptr || second == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    CancelRequested.store(0);
    std::array<std::uint8_t, kVerifyPeriodBytes> reply{};
    if (!receive(CurrentReader().handle(), CommandBlock(CMD_GET_VERIFY_PERIOD, 0), reply.data(), kVerifyPeriodBytes,
                 kTimeout3)) {
      AppendLogLine("GetVerifyLatency : RecvDataTransaction Fail");
      return CODE_ERROR;
    }
    // Bytes 0 and 1 (echo and status) are not looked at.
    *first = le32(reply.data() + 2);
    *second = le32(reply.data() + 6);
    return CODE_OK;
  });
}

}  // extern "C"
