// Test, sensing and WOE modes, chip and I/O checks, current data, the VCB,
// the self test and the ACF bonding check.
#include "simulator/card/register_map.h"
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_ACF_BONDING_IO_CHECK, protocol::CMD_AUTO_TEST, protocol::CMD_ENTER_SENSING_MODE,
    protocol::CMD_ENTER_TEST_MODE, protocol::CMD_ENTER_WOE, protocol::CMD_EXIT_TEST_MODE, protocol::CMD_EXIT_WOE,
    protocol::CMD_GET_CURRENT_DATA, protocol::CMD_GET_G55_STATUS, protocol::CMD_GET_IC_TYPE, protocol::CMD_GET_VCB,
    protocol::CMD_MODULE_IO_CHECK, protocol::CMD_READ_WOE_STATUS, protocol::CMD_SENSOR_IO_CHECK, protocol::CMD_SET_VCB,
    protocol::kTimeout10, protocol::kTimeout5;

namespace {

Reply enter_test_mode(Card& card, const Request& r) {
  card.modes.test = true;
  return ok_reply(r.code());
}

// Also ends the sensing mode, which is a test-mode measurement.
Reply exit_test_mode(Card& card, const Request& r) {
  card.modes.test = false;
  card.modes.sensing = false;
  return ok_reply(r.code());
}

Reply g55_status(Card& card, const Request& r) {
  return ok_reply(r.code(), {kChipId, static_cast<std::uint8_t>(card.modes.test ? 1 : 0)});
}

// Bytes 3 and 5 are the host's first and second values, byte 6 (low two bits) the third.
Reply ic_type(Card&, const Request& r) { return ok_reply(r.code(), {0x47, kChipId, 0x00, kChipRevision, 0x01, 0x00}); }

// Every line passes: status OK, byte 2 = 0 (no failing line).
Reply io_check(Card&, const Request& r) { return ok_reply(r.code(), {0}); }

Reply enter_sensing_mode(Card& card, const Request& r) {
  card.modes.sensing = true;
  return ok_reply(r.code());
}

// Only in sensing mode. Bytes 2-3: sensor current in 0.1 mA (little-endian,
// higher with a finger on), byte 4: VCB, byte 5: 1 with a finger on, byte 6: DAC.
Reply current_data(Card& card, const Request& r) {
  if (!card.modes.sensing) return error_reply(r.code());
  const bool finger = card.on_sensor.has_value();
  const std::uint16_t current = static_cast<std::uint16_t>(120 + card.stored.vcb / 4 + (finger ? 45 : 0));
  return ok_reply(r.code(), {static_cast<std::uint8_t>(current & 0xFF), static_cast<std::uint8_t>(current >> 8),
                             card.stored.vcb, static_cast<std::uint8_t>(finger ? 1 : 0), card.stored.dac});
}

Reply get_vcb(Card& card, const Request& r) { return ok_reply(r.code(), {card.stored.vcb}); }

Reply set_vcb(Card& card, const Request& r) {
  if (card.stored.vcb != r.byte(3)) {
    card.stored.vcb = r.byte(3);
    card.stored_changed();
  }
  return ok_reply(r.code());
}

// The first request starts the test; busy while it runs; then OK, or status 6
// with byte 2 = 1 when the sensor has more stuck pixels than allowed.
Reply auto_test(Card& card, const Request& r) {
  if (!card.self_test_until) {
    card.self_test_until = card.now + card.config.timing.self_test_ms;
    if (card.config.timing.self_test_ms > 0) return busy_reply(r.code());
  }
  if (card.now < *card.self_test_until) return busy_reply(r.code());
  card.self_test_until.reset();
  if (card.sensor.defect_count() > card.config.self_test_defect_limit)
    return status_reply(r.code(), kStatusCheckFailed, {1});
  return ok_reply(r.code());
}

Reply enter_woe(Card& card, const Request& r) {
  card.modes.woe = true;
  card.modes.woe_wakes = 0;
  return ok_reply(r.code());
}

Reply exit_woe(Card& card, const Request& r) {
  card.modes.woe = false;
  return ok_reply(r.code());
}

// Byte 2: in WOE mode; byte 3: woken by a finger since entering; byte 4: wake count.
Reply woe_status(Card& card, const Request& r) {
  return ok_reply(r.code(), {static_cast<std::uint8_t>(card.modes.woe ? 1 : 0),
                             static_cast<std::uint8_t>(card.modes.woe_wakes > 0 ? 1 : 0), card.modes.woe_wakes});
}

Reply bonding_start(Card& card, const Request& r) {
  card.bonding_check_until = card.now + card.config.timing.self_test_ms;
  return ok_reply(r.code());
}

Reply bonding_result(Card& card, const Request& r) {
  if (!card.bonding_check_until) return error_reply(r.code());
  if (card.now < *card.bonding_check_until) return busy_reply(r.code());
  card.bonding_check_until.reset();
  return ok_reply(r.code());
}

// A status request the host polls while the card answers busy.
constexpr Expect kDiagnostic = status_request(seconds(kTimeout10)).maintenance();

}  // namespace

std::vector<Route> diagnostic_routes() {
  return {
      {CMD_ENTER_TEST_MODE, 0, Accepts::In, enter_test_mode, kDiagnostic},
      {CMD_EXIT_TEST_MODE, 0, Accepts::In, exit_test_mode, kDiagnostic},
      {CMD_GET_G55_STATUS, 0, Accepts::In, g55_status, kDiagnostic},
      {CMD_GET_IC_TYPE, 0, Accepts::In, ic_type, kDiagnostic},
      {CMD_SENSOR_IO_CHECK, 0, Accepts::In, io_check, kDiagnostic},
      {CMD_MODULE_IO_CHECK, 0, Accepts::In, io_check, kDiagnostic},
      {CMD_ENTER_SENSING_MODE, 0, Accepts::In, enter_sensing_mode, kDiagnostic},
      {CMD_GET_CURRENT_DATA, 0, Accepts::In, current_data, kDiagnostic},
      {CMD_GET_VCB, 1, Accepts::In, get_vcb, kDiagnostic},
      {CMD_SET_VCB, 1, Accepts::In, set_vcb, kDiagnostic.takes({3})},
      // The self test and the bonding check take their own time.
      {CMD_AUTO_TEST, 1, Accepts::In, auto_test, status_request(seconds(kTimeout5))},
      {CMD_ENTER_WOE, 0, Accepts::In, enter_woe, kDiagnostic},
      {CMD_EXIT_WOE, 1, Accepts::In, exit_woe, kDiagnostic},
      {CMD_READ_WOE_STATUS, 0, Accepts::In, woe_status, kDiagnostic},
      // The host sends the start once, without waiting out a busy answer.
      {CMD_ACF_BONDING_IO_CHECK, 0, Accepts::In, bonding_start, status_request(seconds(kTimeout10))},
      {CMD_ACF_BONDING_IO_CHECK, 1, Accepts::In, bonding_result, status_request(seconds(kTimeout10))},
  };
}

}  // namespace dactyl::sim
