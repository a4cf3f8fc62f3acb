// Test mode and the sensor diagnostics: one status command each (two for the
// ACF bonding check), none logged, none cancellable.
//
// Two result mappings: test mode, G55 status and IC type turn every final
// status other than CODE_OK into 2; the other diagnostics hand the reader's
// status back as it is, because production software reads meaning into it.
#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "abi/export_alias.h"
#include "transport/status_poll.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_ACF_BONDING_IO_CHECK, protocol::CMD_AUTO_TEST, protocol::CMD_ENTER_SENSING_MODE,
    protocol::CMD_ENTER_TEST_MODE, protocol::CMD_ENTER_WOE, protocol::CMD_EXIT_TEST_MODE, protocol::CMD_EXIT_WOE,
    protocol::CMD_GET_CURRENT_DATA, protocol::CMD_GET_G55_STATUS, protocol::CMD_GET_IC_TYPE, protocol::CMD_GET_VCB,
    protocol::CMD_MODULE_IO_CHECK, protocol::CMD_READ_WOE_STATUS, protocol::CMD_SENSOR_IO_CHECK, protocol::CMD_SET_VCB,
    protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK,
    protocol::CODE_UNKNOWN_CMD, protocol::CommandBlock, protocol::kTimeout10, protocol::kTimeout5;

namespace {

// One diagnostic: the command code, the stage byte sent with it, and the poll timeout.
struct Diagnostic {
  std::uint8_t code;
  std::uint8_t stage;
  std::uint32_t timeout_seconds;
};

constexpr Diagnostic kEnterTestMode{CMD_ENTER_TEST_MODE, 0, kTimeout10};
constexpr Diagnostic kExitTestMode{CMD_EXIT_TEST_MODE, 0, kTimeout10};
constexpr Diagnostic kG55Status{CMD_GET_G55_STATUS, 0, kTimeout10};
constexpr Diagnostic kIcType{CMD_GET_IC_TYPE, 0, kTimeout10};
constexpr Diagnostic kSensorIoCheck{CMD_SENSOR_IO_CHECK, 0, kTimeout10};
constexpr Diagnostic kModuleIoCheck{CMD_MODULE_IO_CHECK, 0, kTimeout10};
constexpr Diagnostic kEnterSensingMode{CMD_ENTER_SENSING_MODE, 0, kTimeout10};
constexpr Diagnostic kCurrentData{CMD_GET_CURRENT_DATA, 0, kTimeout10};
// The VCB, auto-test and exit-WOE commands go out at stage 1, the rest at stage 0. Only the auto
// test uses kTimeout5.
constexpr Diagnostic kGetVcb{CMD_GET_VCB, 1, kTimeout10};
constexpr Diagnostic kSetVcb{CMD_SET_VCB, 1, kTimeout10};
constexpr Diagnostic kAutoTest{CMD_AUTO_TEST, 1, kTimeout5};
constexpr Diagnostic kEnterWoe{CMD_ENTER_WOE, 0, kTimeout10};
constexpr Diagnostic kExitWoe{CMD_EXIT_WOE, 1, kTimeout10};
constexpr Diagnostic kReadWoeStatus{CMD_READ_WOE_STATUS, 0, kTimeout10};

// A reader that stops answering in the second phase of the ACF bonding check
// (for example after it was unplugged) would otherwise be asked for ever.
constexpr std::uint32_t kAcfRetryLimitMs = 5000;

// Builds the command with byte3 at offset 3, and lets on_echoed, when given, see each echoed
// reply.
PolledReply run(void* handle, const Diagnostic& diagnostic, std::uint8_t byte3 = 0, ReplyObserver on_echoed = {}) {
  StatusPoll poll;
  poll.handle = handle;
  poll.command = CommandBlock(diagnostic.code, diagnostic.stage).set(3, byte3);
  poll.timeout_seconds = diagnostic.timeout_seconds;
  poll.on_echoed = on_echoed;
  return poll_status(poll);
}

// simple_a serves test mode and G55 status; simple_b serves sensing mode and WOE entry and exit.
unsigned char simple_a(void* handle, const Diagnostic& diagnostic) { return ok_or_failure(run(handle, diagnostic)); }
unsigned char simple_b(void* handle, const Diagnostic& diagnostic) { return ok_or_status(run(handle, diagnostic)); }

// All three outputs are required; if one is null, CODE_ERROR is returned without sending a
// command.
unsigned char ic_type(void* handle, std::uint16_t* first, std::uint16_t* second, unsigned char* third) {
  if (first == nullptr || second == nullptr || third == nullptr) return CODE_ERROR;
  const PolledReply reply = run(handle, kIcType);
  // ok_or_failure is given 5 as its second argument here, and the outputs are filled only when the
  // result is CODE_MATCH.
  const unsigned char result = ok_or_failure(reply, 5);
  // first and second are single reply bytes 3 and 5 widened to 16 bits. third keeps only the low
  // two bits of byte 6, so it ranges from 0 to 3.
  if (result == CODE_MATCH) {
    *first = reply[3];
    *second = reply[5];
    *third = reply[6] & 3;
  }
  return result;
}

// The I/O checks report their result byte on success and on status 6 alike.
unsigned char io_check(void* handle, const Diagnostic& diagnostic, unsigned char* result_byte) {
  // Without a place for the result byte, the reader is not asked.
  if (result_byte == nullptr) return CODE_ERROR;
  const PolledReply reply = run(handle, diagnostic);
  // The byte is taken only from an answered reply. A timeout or failed transfer leaves the
  // caller's byte as it was, while the status still goes through ok_or_status.
  if (reply.answered() && (reply.status() == CODE_OK || reply.status() == CODE_NOT_MATCH)) *result_byte = reply[2];
  return ok_or_status(reply);
}

unsigned char current_data(void* handle, unsigned char* data) {
  // data must hold at least five bytes. On CODE_OK it receives reply bytes 2..6; otherwise it is
  // untouched.
  if (data == nullptr) return CODE_ERROR;
  const PolledReply reply = run(handle, kCurrentData);
  const unsigned char result = ok_or_status(reply);
  if (result == CODE_OK)
    for (int i = 0; i < 5; ++i) data[i] = reply[2 + i];
  return result;
}

// a, b and c receive reply bytes 2, 3 and 4 in that order, and only on CODE_OK.
unsigned char woe_status(void* handle, unsigned char* a, unsigned char* b, unsigned char* c) {
  if (a == nullptr || b == nullptr || c == nullptr) return CODE_ERROR;
  const PolledReply reply = run(handle, kReadWoeStatus);
  const unsigned char result = ok_or_status(reply);
  if (result == CODE_OK) {
    *a = reply[2];
    *b = reply[3];
    *c = reply[4];
  }
  return result;
}

// Runs in two phases. First comes a single stage-0 status request that must answer CODE_OK. Then a
// stage-1 poll whose failed transfers are retried for up to kAcfRetryLimitMs.
unsigned char acf_bonding_io_check(void* handle) {
  // A cancel raised before this call is dropped here, so only one raised during the check can
  // reach it.
  CancelRequested.store(0);
  const CommandBlock first(CMD_ACF_BONDING_IO_CHECK, 0);
  const PolledReply announced = request_status(handle, first, kTimeout10);
  // No answer at all to the first request gives CODE_ERROR.
  if (!announced.answered()) return CODE_ERROR;
  // CODE_CANCELING and CODE_UNKNOWN_CMD are passed back as they are. Every other non-OK status
  // becomes CODE_ERROR, and in all these cases the second phase is never sent.
  switch (announced.status()) {
    case CODE_OK: break;
    case CODE_CANCELING: return CODE_CANCELING;
    case CODE_UNKNOWN_CMD: return CODE_UNKNOWN_CMD;
    default: return CODE_ERROR;
  }
  StatusPoll poll;
  poll.handle = handle;
  // The second phase reuses the first command block with only the stage changed to 1.
  poll.command = first.with_stage(1);
  poll.timeout_seconds = kTimeout10;
  poll.retry_failed_transfers_ms = kAcfRetryLimitMs;
  // The final reply of the second phase is mapped by ok_or_failure, the same way as test mode.
  return ok_or_failure(poll_status(poll));
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

// Each pair below differs only in the handle. The plain export reads CurrentReader().handle() when
// called; the WithHandle export uses the caller's handle.
DL_API unsigned char DL_CALL EnterTestMode(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(CurrentReader().handle(), kEnterTestMode); });
}
DL_API unsigned char DL_CALL EnterTestModeWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(handle, kEnterTestMode); });
}
DL_API unsigned char DL_CALL ExitTestMode(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(CurrentReader().handle(), kExitTestMode); });
}
DL_API unsigned char DL_CALL ExitTestModeWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(handle, kExitTestMode); });
}

DL_API unsigned char DL_CALL GetG55Status(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(CurrentReader().handle(), kG55Status); });
}
DL_API unsigned char DL_CALL GetG55StatusWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_a(handle, kG55Status); });
}

DL_API unsigned char DL_CALL GetICtype(uint16_t* first, uint16_t* second, unsigned char* third) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return ic_type(CurrentReader().handle(), first, second, third); });
}
DL_API unsigned char DL_CALL GetICtypeWithHandle(DL_HANDLE handle, uint16_t* first, uint16_t* second,
                                                 unsigned char* third) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return ic_type(handle, first, second, third); });
}

DL_API unsigned char DL_CALL SensorIOCheck(unsigned char* result) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return io_check(CurrentReader().handle(), kSensorIoCheck, result); });
}
DL_API unsigned char DL_CALL SensorIOCheckWithHandle(DL_HANDLE handle, unsigned char* result) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return io_check(handle, kSensorIoCheck, result); });
}
DL_API unsigned char DL_CALL ModuleIOCheck(unsigned char* result) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return io_check(CurrentReader().handle(), kModuleIoCheck, result); });
}
DL_API unsigned char DL_CALL ModuleIOCheckWithHandle(DL_HANDLE handle, unsigned char* result) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return io_check(handle, kModuleIoCheck, result); });
}

DL_API unsigned char DL_CALL EnterSensingMode(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(CurrentReader().handle(), kEnterSensingMode); });
}
DL_API unsigned char DL_CALL EnterSensingModeWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(handle, kEnterSensingMode); });
}

DL_API unsigned char DL_CALL GetCurrentData(unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return current_data(CurrentReader().handle(), data); });
}
DL_API unsigned char DL_CALL GetCurrentDataWithHandle(DL_HANDLE handle, unsigned char* data) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return current_data(handle, data); });
}

// The reader reports the VCB in every reply, busy ones included, so the
// caller's byte follows each of them.
DL_API unsigned char DL_CALL GetVCB(unsigned char* value) {
  // This null check runs outside guarded, before any command is built.
  if (value == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return ok_or_status(
        run(CurrentReader().handle(), kGetVcb, 0, [value](const PolledReply& reply) { *value = reply[2]; }));
  });
}
// The new VCB travels in byte 3 of a stage-1 command, and the reader's status comes back through
// ok_or_status.
DL_API unsigned char DL_CALL SetVCB(unsigned char value) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return ok_or_status(run(CurrentReader().handle(), kSetVcb, value)); });
}

// result is written from reply byte 2 only when the final status is CODE_NOT_MATCH; on CODE_OK it
// is left alone.
DL_API unsigned char DL_CALL smartcard_auto_test(unsigned char* result) {
  if (result == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    const PolledReply reply = run(CurrentReader().handle(), kAutoTest);
    if (reply.answered() && reply.status() == CODE_NOT_MATCH) *result = reply[2];
    return ok_or_status(reply);
  });
}

DL_API unsigned char DL_CALL EnterWOE(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(CurrentReader().handle(), kEnterWoe); });
}
DL_API unsigned char DL_CALL EnterWOEWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(handle, kEnterWoe); });
}
DL_API unsigned char DL_CALL ExitWOE(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(CurrentReader().handle(), kExitWoe); });
}
DL_API unsigned char DL_CALL ExitWOEWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return simple_b(handle, kExitWoe); });
}
DL_API unsigned char DL_CALL ReadWOEstatus(unsigned char* a, unsigned char* b, unsigned char* c) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return woe_status(CurrentReader().handle(), a, b, c); });
}
DL_API unsigned char DL_CALL ReadWOEstatusWithHandle(DL_HANDLE handle, unsigned char* a, unsigned char* b,
                                                     unsigned char* c) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return woe_status(handle, a, b, c); });
}

// The first request goes out through request_status directly, so only the second phase polls.
DL_API unsigned char DL_CALL AcfBondingIoCheck(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return acf_bonding_io_check(CurrentReader().handle()); });
}
DL_API unsigned char DL_CALL AcfBondingIoCheckWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return acf_bonding_io_check(handle); });
}

}  // extern "C"

// SE_Test is exported as another entry point that forwards to EnterTestMode with the same
// arguments. The next line does the same for the handle variant.
DL_EXPORT_ALIAS(unsigned char, SE_Test, EnterTestMode, (void), ())
DL_EXPORT_ALIAS(unsigned char, SE_TestWithHandle, EnterTestModeWithHandle, (DL_HANDLE handle), (handle))
