// The card's command table: for each (code, stage) the handler and the
// directions it accepts. Each family of commands lists its routes in its own
// handlers_*.cpp file.
#pragma once

#include <cstdint>
#include <vector>

#include "simulator/card/card.h"
#include "simulator/card/frame.h"

namespace dactyl::sim {

using Handler = Reply (*)(Card& card, const Request& request);

enum class Accepts : std::uint8_t { In = 1, Out = 2, Both = 3 };

struct Route {
  std::uint8_t code;
  std::uint8_t stage;
  Accepts accepts;
  Handler handler;
};

std::vector<Route> enrollment_routes();   // 0x10..0x14
std::vector<Route> matching_routes();     // verification, identification, finger status, verify period
std::vector<Route> image_routes();        // size, live and buffer images, image check, upload
std::vector<Route> card_routes();         // firmware version, issuing
std::vector<Route> control_routes();      // initialise, cancel, LEDs, device status, boot, RF
std::vector<Route> vendor_routes();       // vendor code, secure exchange, CT module, product info, flash
std::vector<Route> diagnostic_routes();   // test, sensing and WOE modes, I/O checks, VCB, self test
std::vector<Route> calibration_routes();  // calibration, base image, DAC, registers

}  // namespace dactyl::sim
