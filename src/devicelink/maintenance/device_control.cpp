// The small control commands, DoCancel, and the LED settle routine.
#include "maintenance/device_control.h"

#include "dactyllink/dactyllink.h"
#include "fingerprint/correction_state.h"
#include "fingerprint/export_guard.h"
#include "fingerprint/verify_cancel.h"
#include "transport/clock.h"
#include "transport/device_io.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"

namespace dactyl::link {

namespace {

// SettleLeds tries at most once per kSettleTickMs and stops after kSettleAttempts tries that did
// not return 1.
constexpr std::uint32_t kSettleTickMs = 500;
constexpr int kSettleAttempts = 10;

// Each control command carries the poll timeout, the name PolledExchange is given to log under,
// and whether the exchange clears the cancel flag.
struct ControlCommand {
  std::uint8_t code;
  std::uint32_t timeout_seconds;
  std::string_view log_name;  // empty: the command writes no log lines
  bool clears_cancel;
};

// Of these commands, only kInitialDevice has clears_cancel set; the others leave a pending cancel
// raised.
constexpr ControlCommand kInitialDevice{CMD_INITIAL_DEVICE, kTimeout3, "", true};
constexpr ControlCommand kSwitchToBoot{CMD_SWITCH_TO_BOOT, kTimeout3, "", false};
constexpr ControlCommand kRfConnection{CMD_RF_CONNECTION, kTimeout3, "", false};
constexpr ControlCommand kChangeLeds{CMD_CHANGE_LEDS_STATUS, kTimeout10, "ChangeLEDsStatus", false};
constexpr ControlCommand kChangeDevStatus{CMD_CHANGE_DEV_STATUS, kTimeout10, "ChangeDevStatus", false};

// Sends the command code at stage 0 with parameter in byte 3, and narrows PolledExchange's result
// to a byte.
unsigned char run_control(void* handle, const ControlCommand& command, std::uint8_t parameter = 0) {
  return guarded<unsigned char>(2, [&] {
    PollSpec exchange;
    exchange.handle = handle;
    exchange.command = CommandBlock(command.code, 0).set(3, parameter);
    exchange.timeout_seconds = command.timeout_seconds;
    exchange.log_name = command.log_name;
    exchange.clear_cancel = command.clears_cancel;
    return static_cast<unsigned char>(PolledExchange(exchange));
  });
}

// One CMD_CANCEL request: 1 confirmed, 2 failed, CODE_BUSY to try again.
int send_cancel() {
  std::uint8_t reply[StatusBlock::kSize] = {};
  // A failed transfer, or a reply that echoes another command, counts as a failure and returns 2.
  if (!receive(DeviceHandle.load(), CommandBlock(CMD_CANCEL, 0), reply, sizeof reply, kTimeout10)) return 2;
  const StatusBlock status = StatusBlock::parse(reply);
  if (status.echo != CMD_CANCEL) return 2;
  if (status.status == CODE_OK) return 1;
  return status.status == CODE_BUSY ? CODE_BUSY : 2;
}

// The flag is raised and notify_verify_cancel is called before anything is sent, so a poll already
// running can see the cancel while DoCancel waits for its turn.
unsigned char cancel() {
  request_cancel();
  notify_verify_cancel();

  Clock& time = clock();
  const std::uint64_t start = time.now_ms();
  std::uint64_t last_tick = 0;
  bool first_pass = true;
  // The first pass goes straight on. Later passes proceed only when a new kTickMs tick since start
  // has begun, so the reader is asked at most once per tick.
  for (;;) {
    if (!first_pass) {
      const std::uint64_t tick = (time.now_ms() - start) / kTickMs;
      if (tick == last_tick) {
        // Sleeps until the next tick boundary instead of spinning; the continue recomputes the
        // tick after waking.
        time.wait_until(start + (last_tick + 1) * kTickMs, nullptr);
        continue;
      }
      last_tick = tick;
    }
    first_pass = false;
    // The cancel must not interleave with the requests of a poll that has
    // not yet seen the flag; such a poll ends within one pass. The flag is
    // raised again on every pass: a command that started meanwhile cleared it
    // at its start and would otherwise keep DoCancel waiting until it ends.
    if (CommandInProgress.load() != 0) {
      request_cancel();
      continue;
    }
    const int result = send_cancel();
    // There is no attempt limit: the loop repeats while the reader answers CODE_BUSY or a command
    // is in progress.
    if (result != CODE_BUSY) return static_cast<unsigned char>(result);
  }
}

}  // namespace

// Sends ChangeLEDsStatus with kSettledLedState once per 500 ms tick. It stops when a send returns
// 1, after 10 failed sends, or once the device handle is null. The first send comes at tick 1,
// about 500 ms after start, so the return after the tenth failure comes at tick 11, about 5.5 s.
void SettleLeds() {
  guarded_void([] {
    Clock& time = clock();
    const std::uint64_t start = time.now_ms();
    std::uint64_t last_tick = 0;
    int attempts = 0;
    // The handle is reloaded on every pass, so a disconnect ends the routine at the next wake.
    while (DeviceHandle.load() != nullptr) {
      const std::uint64_t tick = (time.now_ms() - start) / kSettleTickMs;
      if (tick == last_tick) {
        time.wait_until(start + (last_tick + 1) * kSettleTickMs, nullptr);
        continue;
      }
      last_tick = tick;
      if (attempts == kSettleAttempts) return;
      if (run_control(DeviceHandle.load(), kChangeLeds, kSettledLedState) == 1) return;
      ++attempts;
    }
  });
}

}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL DoCancel(void) { return guarded<unsigned char>(2, cancel); }

DL_API unsigned char DL_CALL InititalDevice(void) { return run_control(DeviceHandle.load(), kInitialDevice); }

DL_API unsigned char DL_CALL SwitchToBoot(void) { return run_control(DeviceHandle.load(), kSwitchToBoot); }

DL_API unsigned char DL_CALL RfConnection(void) { return run_control(DeviceHandle.load(), kRfConnection); }

DL_API unsigned char DL_CALL RfConnectionWithHandle(DL_HANDLE handle) { return run_control(handle, kRfConnection); }

DL_API unsigned char DL_CALL ChangeLEDsStatus(unsigned char led_state) {
  return run_control(DeviceHandle.load(), kChangeLeds, led_state);
}

DL_API unsigned char DL_CALL ChangeLEDsStatusWithHandle(DL_HANDLE handle, unsigned char led_state) {
  return run_control(handle, kChangeLeds, led_state);
}

DL_API unsigned char DL_CALL ChangeDevStatus(unsigned char device_status) {
  return run_control(DeviceHandle.load(), kChangeDevStatus, device_status);
}

// Only records the switch through set_correction_switch; no command reaches the reader, and the
// argument itself is returned.
DL_API unsigned char DL_CALL sew_patch_enable(unsigned char enable) {
  set_correction_switch(enable);
  return enable;
}

}  // extern "C"
