// Calibration, the calibration and base images, the DAC and the registers.
#include "simulator/card/register_map.h"
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_DO_CALIBRATION, protocol::CMD_OUTPUT_BASE_IMAGE, protocol::CMD_OUTPUT_CALIBRATION_IMAGE,
    protocol::CMD_OUTPUT_DAC, protocol::CMD_READ_REGISTER, protocol::CMD_UPDATE_BASE_IMAGE,
    protocol::CMD_WRITE_REGISTER, protocol::kTimeout10, protocol::kTimeout3;

namespace {

constexpr int kLowestLevel = 40;    // base level at DAC 0
constexpr int kHighestLevel = 167;  // base level at DAC 255
constexpr std::uint8_t kErrorTargetOutOfRange = 0x01;

// First parameter: the wanted base level (40..167). The card sets the DAC
// that gives it. Second and third parameters (tolerance, attempts) are taken
// but never needed: the model always hits the level. Results, low byte first:
// bytes 4-5 the level reached, bytes 6-7 the DAC.
Reply calibrate(Card& card, const Request& r) {
  const int target = r.u16(3);
  if (target < kLowestLevel || target > kHighestLevel)
    return status_reply(r.code(), kStatusCheckFailed, {kErrorTargetOutOfRange});
  const auto dac = static_cast<std::uint8_t>((target - kLowestLevel) * 2);
  if (card.stored.dac != dac) {
    card.stored.dac = dac;
    card.stored_changed();
  }
  const int level = Sensor::base_level(dac);
  return ok_reply(r.code(),
                  {0, 0, static_cast<std::uint8_t>(level & 0xFF), static_cast<std::uint8_t>(level >> 8), dac, 0});
}

// Selector 0: the dark frame at the current DAC; 1: a flat mid-scale exposure.
Reply calibration_image_status(Card&, const Request& r) {
  return r.byte(3) <= 1 ? ok_reply(r.code()) : error_reply(r.code());
}

Reply calibration_image(Card& card, const Request& r) {
  if (r.byte(3) > 1) return failed_reply();
  return data_reply(r.byte(3) == 0 ? card.sensor.dark_frame(card.stored.dac) : card.sensor.flat_frame());
}

Reply dac(Card& card, const Request& r) { return ok_reply(r.code(), {card.stored.dac}); }

Reply ready(Card&, const Request& r) { return ok_reply(r.code()); }

Reply base_image(Card& card, const Request&) { return data_reply(card.sensor.dark_frame(card.stored.base_dac)); }

// Takes a new base image at the current DAC.
Reply update_base_image(Card& card, const Request& r) {
  if (card.stored.base_dac != card.stored.dac) {
    card.stored.base_dac = card.stored.dac;
    card.stored_changed();
  }
  return ok_reply(r.code());
}

// Byte 3 address, byte 6 bank (0..3).
Reply read_register(Card& card, const Request& r) {
  const int bank = r.byte(6);
  if (bank >= kRegisterBanks) return error_reply(r.code());
  return ok_reply(r.code(), {card.registers[bank][r.byte(3)]});
}

// Byte 3 address, byte 4 value, byte 5 = 1 to keep it as the power-on value,
// byte 6 bank. The identification registers are read-only.
Reply write_register(Card& card, const Request& r) {
  const int bank = r.byte(6);
  const auto address = r.byte(3);
  if (bank >= kRegisterBanks || read_only_register(bank, address)) return error_reply(r.code());
  card.registers[bank][address] = r.byte(4);
  if (r.byte(5) == 1) {
    card.stored.register_defaults[register_key(bank, address)] = r.byte(4);
    card.stored_changed();
  }
  return ok_reply(r.code());
}

// A status request the host polls while the card answers busy.
constexpr Expect kPolled = status_request(seconds(kTimeout10)).maintenance();

}  // namespace

std::vector<Route> calibration_routes() {
  return {
      // Three 16-bit parameters in bytes 3..8.
      {CMD_DO_CALIBRATION, 1, Accepts::In, calibrate, kPolled.takes({3, 4, 5, 6, 7, 8})},
      // Byte 3: the selector, in both requests.
      {CMD_OUTPUT_CALIBRATION_IMAGE, 0, Accepts::In, calibration_image_status,
       status_request(seconds(kTimeout3)).takes({3}).maintenance()},
      {CMD_OUTPUT_CALIBRATION_IMAGE, 1, Accepts::In, calibration_image,
       transfer(image(), seconds(kTimeout3)).takes({3})},
      {CMD_OUTPUT_DAC, 1, Accepts::In, dac, kPolled},
      {CMD_OUTPUT_BASE_IMAGE, 0, Accepts::In, ready, kPolled},
      {CMD_OUTPUT_BASE_IMAGE, 1, Accepts::In, base_image, transfer(image(), seconds(kTimeout10))},
      {CMD_UPDATE_BASE_IMAGE, 0, Accepts::In, update_base_image, kPolled},
      // Address in byte 3, bank in byte 6; a write adds the value and the keep-as-default flag.
      {CMD_READ_REGISTER, 1, Accepts::In, read_register, kPolled.takes({3, 6})},
      {CMD_WRITE_REGISTER, 1, Accepts::In, write_register, kPolled.takes({3, 4, 5, 6})},
  };
}

}  // namespace dactyl::sim
