// The card's command table: for each (code, stage) the handler, the direction
// it accepts and what a well-formed request of it looks like (its transfer
// length, the bytes of its command block, the host's time-out). Each family of
// commands lists its routes in its own handlers_*.cpp file.
//
//   {CMD_GET_FIRMWARE_VERSION, 0, Accepts::In, firmware_version,
//    transfer(exactly(129), seconds(kTimeout3)).fixed3(0x80)}
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "simulator/card/card.h"
#include "simulator/card/request_reply.h"

namespace dactyl::sim {

using Handler = Reply (*)(Card& card, const Request& request);

enum class Accepts : std::uint8_t { In = 1, Out = 2, Both = 3 };

// The transfer lengths a request may have.
struct Length {
  enum class Kind : std::uint8_t {
    Exactly,    // `bytes`, or `other` when that is nonzero
    Image,      // one picture of the sensor's geometry
    Upload,     // one picture of the sensor's size at 8 or at 16 bits per pixel
    Block,      // N = bytes 4-5 of the command block: N bytes to the card, N + 2 from it
    Challenge,  // byte 3 = 32: 34 bytes; byte 3 = 8: 8 bytes, or 9 for a host that takes the 8th challenge byte too
    Any,        // the host chooses (a buffer read of a size the caller gives)
  };
  Kind kind = Kind::Exactly;
  std::uint32_t bytes = protocol::StatusBlock::kSize;
  std::uint32_t other = 0;
};

constexpr Length exactly(std::uint32_t bytes, std::uint32_t or_bytes = 0) {
  return {Length::Kind::Exactly, bytes, or_bytes};
}
constexpr Length image() { return {Length::Kind::Image}; }
constexpr Length upload() { return {Length::Kind::Upload}; }
constexpr Length block() { return {Length::Kind::Block}; }
constexpr Length challenge() { return {Length::Kind::Challenge}; }
constexpr Length any_length() { return {Length::Kind::Any}; }

// The time-outs in seconds a request may carry: bit s stands for s seconds.
struct Timeouts {
  std::uint32_t mask = 0;
  bool allows(std::uint32_t s) const { return s < 32 && (mask >> s & 1u) != 0; }
};
constexpr Timeouts seconds(std::uint32_t s, std::uint32_t or_s = 0) {
  return {(1u << s) | (or_s != 0 ? 1u << or_s : 0u)};
}

// What a request of one (code, stage) looks like. Byte 0 is the vendor opcode,
// bytes 1 and 2 the code and stage; of bytes 3..15, the parameters may carry
// any value, byte 3 may be fixed to one or two values, and every other byte is 0.
struct Expect {
  Length length;
  Timeouts timeouts;
  std::uint16_t params = 0;                 // bit i: byte i is a parameter
  std::optional<std::uint8_t> byte3;        // the value byte 3 must have (when it is no parameter)
  std::optional<std::uint8_t> byte3_other;  // ... or this one
  bool busy_first = false;                  // a maintenance command: busy for the configured time first

  constexpr Expect takes(std::initializer_list<int> bytes) const {
    Expect copy = *this;
    for (int b : bytes) copy.params = static_cast<std::uint16_t>(copy.params | 1u << b);
    return copy;
  }
  // Byte 3 must be `value` (or `other`).
  constexpr Expect fixed3(std::uint8_t value, std::optional<std::uint8_t> other = std::nullopt) const {
    Expect copy = *this;
    copy.byte3 = value;
    copy.byte3_other = other;
    return copy;
  }
  constexpr Expect maintenance() const {
    Expect copy = *this;
    copy.busy_first = true;
    return copy;
  }
};

// A request moving `length` bytes; a status request moves 8 bytes in.
constexpr Expect transfer(Length length, Timeouts timeouts) {
  Expect expect;
  expect.length = length;
  expect.timeouts = timeouts;
  return expect;
}
constexpr Expect status_request(Timeouts timeouts) { return transfer(exactly(protocol::StatusBlock::kSize), timeouts); }

struct Route {
  std::uint8_t code;
  std::uint8_t stage;
  Accepts accepts;
  Handler handler;
  Expect expect;
};

// Why a request is not one the card accepts, and how it answers it.
struct Refusal {
  enum class Answer : std::uint8_t {
    UnknownCommand,  // a data-in request gets a status block with CODE_UNKNOWN_CMD; a data-out one fails
    Fail,            // the transfer fails
  };
  Answer answer;
  std::string why;
};

// Checks a request against its route, for a card of `config`; nullopt when
// the request is well-formed. The direction is the route's `accepts`, checked
// before this.
std::optional<Refusal> check_request(const Expect& expect, const Request& request, const CardConfig& config);

std::vector<Route> enrollment_routes();   // 0x10..0x14
std::vector<Route> matching_routes();     // verification, identification, finger status, verify period
std::vector<Route> image_routes();        // size, live and buffer images, image check, upload
std::vector<Route> card_routes();         // firmware version, issuing
std::vector<Route> control_routes();      // initialise, cancel, LEDs, device status, boot, RF
std::vector<Route> vendor_routes();       // vendor code, secure exchange, CT module, product info, flash
std::vector<Route> diagnostic_routes();   // test, sensing and WOE modes, I/O checks, VCB, self test
std::vector<Route> calibration_routes();  // calibration, base image, DAC, registers

}  // namespace dactyl::sim
