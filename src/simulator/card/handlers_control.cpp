// Initialise, cancel, LEDs, device status, boot loader and RF connection.
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CANCEL, protocol::CMD_CHANGE_DEV_STATUS, protocol::CMD_CHANGE_LEDS_STATUS,
    protocol::CMD_INITIAL_DEVICE, protocol::CMD_RF_CONNECTION, protocol::CMD_SWITCH_TO_BOOT, protocol::kTimeout10,
    protocol::kTimeout3;

namespace {

// A warm start: operations, modes and registers as after power-on; the
// person's finger and the stored card stay.
Reply initial_device(Card& card, const Request& r) {
  card.power_on();
  return ok_reply(r.code());
}

// Ends the running operation; its status requests then answer CODE_CANCELING.
Reply cancel(Card& card, const Request& r) {
  if (card.op.kind != OpKind::None && card.op.phase != OpPhase::Done) card.op.phase = OpPhase::Cancelled;
  card.upload = {};
  card.self_test_until.reset();
  card.bonding_check_until.reset();
  return ok_reply(r.code());
}

Reply leds(Card& card, const Request& r) {
  card.leds = r.byte(3);
  return ok_reply(r.code());
}

Reply device_status(Card& card, const Request& r) {
  card.device_status = r.byte(3);
  return ok_reply(r.code());
}

// The reader restarts into its boot loader, which knows only the firmware
// version and CMD_INITIAL_DEVICE (back to the application).
Reply switch_to_boot(Card& card, const Request& r) {
  card.power_on();
  card.modes.boot = true;
  return ok_reply(r.code());
}

Reply rf_connection(Card& card, const Request& r) {
  card.rf_connected = true;
  return ok_reply(r.code(), {1});
}

}  // namespace

std::vector<Route> control_routes() {
  return {
      {CMD_INITIAL_DEVICE, 0, Accepts::In, initial_device, status_request(seconds(kTimeout3))},
      {CMD_CANCEL, 0, Accepts::In, cancel, status_request(seconds(kTimeout10))},
      {CMD_CHANGE_LEDS_STATUS, 0, Accepts::In, leds, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_CHANGE_DEV_STATUS, 0, Accepts::In, device_status, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_SWITCH_TO_BOOT, 0, Accepts::In, switch_to_boot, status_request(seconds(kTimeout3))},
      {CMD_RF_CONNECTION, 0, Accepts::In, rf_connection, status_request(seconds(kTimeout3))},
  };
}

}  // namespace dactyl::sim
