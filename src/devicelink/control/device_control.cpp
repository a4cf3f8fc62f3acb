// The small control commands, DoCancel, and the LED settle routine.
#include "control/device_control.h"

#include "dactyllink/dactyllink.h"
#include "abi/export_guard.h"
#include "control/verify_cancel.h"
#include "transport/clock.h"
#include "transport/deadlines.h"
#include "transport/diagnostic_log.h"
#include "transport/pacer.h"
#include "transport/device_io.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"
#include "transport/handles_in_use.h"

namespace dactyl::link {

using protocol::CMD_CANCEL, protocol::CMD_CHANGE_DEV_STATUS, protocol::CMD_CHANGE_LEDS_STATUS,
    protocol::CMD_INITIAL_DEVICE, protocol::CMD_RF_CONNECTION, protocol::CMD_SWITCH_TO_BOOT, protocol::CODE_BUSY,
    protocol::CODE_ERROR, protocol::CODE_OK, protocol::CommandBlock, protocol::StatusBlock, protocol::kTimeout10,
    protocol::kTimeout3;

namespace {

constexpr std::uint32_t kSettleTickMs = 500;
constexpr int kSettleAttempts = 10;

struct ControlCommand {
  std::uint8_t code;
  std::uint32_t timeout_seconds;
  std::string_view log_name;  // empty: the command writes no log lines
  bool clears_cancel;
};

constexpr ControlCommand kInitialDevice{CMD_INITIAL_DEVICE, kTimeout3, "", true};
constexpr ControlCommand kSwitchToBoot{CMD_SWITCH_TO_BOOT, kTimeout3, "", false};
constexpr ControlCommand kRfConnection{CMD_RF_CONNECTION, kTimeout3, "", false};
constexpr ControlCommand kChangeLeds{CMD_CHANGE_LEDS_STATUS, kTimeout10, "ChangeLEDsStatus", false};
constexpr ControlCommand kChangeDevStatus{CMD_CHANGE_DEV_STATUS, kTimeout10, "ChangeDevStatus", false};

unsigned char run_control(void* handle, const ControlCommand& command, std::uint8_t parameter = 0) {
  return guarded<unsigned char>(CODE_ERROR, [&] {
    PollSpec exchange;
    exchange.handle = handle;
    exchange.command = CommandBlock(command.code, 0).set(3, parameter);
    exchange.timeout_seconds = command.timeout_seconds;
    exchange.log_name = command.log_name;
    exchange.clear_cancel = command.clears_cancel;
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

// One CMD_CANCEL request, answered by the deadline: 1 confirmed, 2 failed,
// CODE_BUSY to try again.
int send_cancel(std::uint64_t deadline_ms) {
  std::uint8_t reply[StatusBlock::kSize] = {};
  if (!transfer_by(deadline_ms, CurrentReader().handle(), CommandBlock(CMD_CANCEL, 0), Direction::FromDevice, reply,
                   sizeof reply, kTimeout10))
    return CODE_ERROR;
  const StatusBlock status = StatusBlock::parse(reply);
  if (status.echo != CMD_CANCEL) return CODE_ERROR;
  if (status.status == CODE_OK) return CODE_OK;
  return status.status == CODE_BUSY ? CODE_BUSY : CODE_ERROR;
}

void log_no_confirmation() { AppendLogLine("DoCancel : no confirmation within the deadline"); }

unsigned char cancel() {
  request_cancel();
  notify_verify_cancel();

  // Every wait of the call shares one deadline: the wait for a running poll
  // to stop, the re-sends while the reader answers busy, and the wait for each
  // answer, so a reader that falls silent mid-way cannot stretch the call.
  const std::uint64_t deadline = clock().now_ms() + kCancelDeadlineMs;
  for (Pacer pacer(kTickMs, kCancelDeadlineMs);;) {
    if (pacer.next() == Pacer::Slot::TimeUp) {
      log_no_confirmation();
      return CODE_ERROR;
    }
    // The cancel must not interleave with the requests of a poll that has
    // not yet seen the flag; such a poll ends within one tick. The flag is
    // raised again on every tick: a command that started meanwhile cleared it
    // at its start and would otherwise keep DoCancel waiting until it ends.
    // A verify procedure between two identifications is waited for too: its
    // next identification clears the flag, and a cancel sent to the idle card
    // before it would leave that identification waiting for a finger.
    if (CommandInProgress.load() != 0 || verify_run_pending()) {
      request_cancel();
      continue;
    }
    const int result = send_cancel(deadline);
    if (result == CODE_BUSY) continue;
    if (result != CODE_OK && clock().now_ms() >= deadline) log_no_confirmation();
    return static_cast<unsigned char>(result);
  }
}

}  // namespace

void SettleLeds() {
  guarded_void([] {
    // Ticks of 500 ms; the first attempt waits one tick. Closing the reader
    // wakes the wait, so the routine ends at once.
    Pacer pacer(kSettleTickMs, std::nullopt, stop_when_reader_closed());
    if (pacer.next() == Pacer::Slot::Stopped) return;
    for (int attempt = 0; attempt < kSettleAttempts; ++attempt) {
      if (pacer.next() == Pacer::Slot::Stopped) return;
      if (run_control(CurrentReader().handle(), kChangeLeds, kSettledLedState) == CODE_OK) return;
    }
  });
}

}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL DoCancel(void) { return guarded<unsigned char>(CODE_ERROR, cancel); }

DL_API unsigned char DL_CALL InititalDevice(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return run_control(CurrentReader().handle(), kInitialDevice); });
}

DL_API unsigned char DL_CALL SwitchToBoot(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return run_control(CurrentReader().handle(), kSwitchToBoot); });
}

DL_API unsigned char DL_CALL RfConnection(void) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return run_control(CurrentReader().handle(), kRfConnection); });
}

DL_API unsigned char DL_CALL RfConnectionWithHandle(DL_HANDLE handle) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return run_control(handle, kRfConnection); });
}

DL_API unsigned char DL_CALL ChangeLEDsStatus(unsigned char led_state) {
  return guarded<unsigned char>(CODE_ERROR,
                                [&] { return run_control(CurrentReader().handle(), kChangeLeds, led_state); });
}

DL_API unsigned char DL_CALL ChangeLEDsStatusWithHandle(DL_HANDLE handle, unsigned char led_state) {
  return guarded<unsigned char>(CODE_ERROR, [&] { return run_control(handle, kChangeLeds, led_state); });
}

DL_API unsigned char DL_CALL ChangeDevStatus(unsigned char device_status) {
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    return run_control(CurrentReader().handle(), kChangeDevStatus, device_status);
  });
}

}  // extern "C"
