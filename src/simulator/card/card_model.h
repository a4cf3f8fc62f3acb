// The virtual card reader's firmware model: answers every request of the
// command table per (code, stage), thread-safe. Each request is checked
// against its route (direction, transfer length, command block, time-out);
// one the card does not accept is refused as a reader would and reported.
// The server feeds it requests from the socket; tests may call handle() directly.
//
//   dactyl::sim::CardModel card(dactyl::sim::CardConfig{});
//   card.press(7);                       // finger 7 touches the sensor
//   auto reply = card.handle(Request::in(link::CommandBlock(link::CMD_QUERY_SIZE, 0)));
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulator/card/card.h"
#include "simulator/card/faults.h"
#include "simulator/card/request_reply.h"
#include "simulator/card/routes.h"

namespace dactyl::sim {

// Milliseconds on a monotonic clock; tests pass their own.
using TimeSource = std::function<std::uint64_t()>;
TimeSource steady_clock_ms();

// Where the card says what was wrong with a request it refused; nullptr:
// stderr. Called under the card's lock: it must not call back into the card.
using Report = std::function<void(const std::string&)>;

// A look at the card for tests and the control channel's status line.
struct CardSnapshot {
  std::array<int, kSlotCount> templates{};
  bool issued = false;
  std::uint8_t leds = 0;
  std::uint8_t device_status = 0;
  Modes modes;
  bool finger_on = false;
  bool finger_fake = false;
  std::uint32_t finger_id = 0;
  std::optional<std::uint32_t> auto_finger;
  OpKind operation = OpKind::None;
  OpPhase phase = OpPhase::WaitingFinger;
  std::uint8_t vcb = 0;
  std::uint8_t dac = 0;
};
std::string describe(const CardSnapshot& snapshot);

class CardModel {
 public:
  // Throws std::invalid_argument when the configuration is not usable.
  explicit CardModel(CardConfig config, StoredState stored = {},
                     std::shared_ptr<FingerSource> source = nullptr,  // nullptr: the synthetic prints
                     std::shared_ptr<Matcher> matcher = nullptr,      // nullptr: the prints' matcher
                     TimeSource clock = steady_clock_ms(), Report report = nullptr);

  Reply handle(const Request& request);

  // The person at the sensor. press() renders the picture before it takes the
  // card's lock; a press index picks one impression, else the finger's next one.
  // Returns the press index used.
  std::uint32_t press(std::uint32_t finger_id, std::optional<std::uint32_t> press_index = std::nullopt);
  void press_fake();
  void lift();
  // Whenever a capture waits for a finger, this finger presses (a new
  // impression each time) and lifts again. nullopt turns it off.
  void set_auto_press(std::optional<std::uint32_t> finger_id);

  // Volatile state as after power-on; the stored card stays.
  void power_cycle();

  void inject(const Fault& fault);
  void clear_faults();
  std::vector<Fault> faults() const;

  StoredState stored() const;
  // Bumped whenever the stored state changes; lets the owner save only then.
  std::uint64_t stored_version() const;
  // Both at once, consistent with each other.
  std::pair<StoredState, std::uint64_t> stored_with_version() const;
  CardSnapshot snapshot() const;
  const CardConfig& config() const { return config_; }

 private:
  Reply dispatch(const Request& request);
  Reply refuse(const Request& request, const Refusal& refusal);

  const CardConfig config_;
  TimeSource clock_;
  Report report_;
  mutable std::mutex mutex_;
  Card card_;
  FaultPlan faults_;
  // routes_[code][stage]; empty entries are unknown.
  std::array<std::array<std::optional<Route>, 3>, 256> routes_{};
  std::array<bool, 256> known_code_{};
};

}  // namespace dactyl::sim
