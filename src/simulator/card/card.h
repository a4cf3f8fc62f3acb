// The card's whole state while it runs, and the capture machinery every
// finger command shares. The command handlers (handlers_*.cpp) work on it;
// CardModel owns it, locks it and routes requests to the handlers.
//
// Captures: a command arms an operation that waits for a finger. The next
// fresh touch on the sensor (or an uploaded picture) is captured; the card then
// works for the configured time (answering busy) and settles on a result that
// it repeats until the next operation is armed. A touch is used by one capture
// only; the finger must be pressed again for the next one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "protocol/secure_scrambler.h"
#include "simulator/card/card_config.h"
#include "simulator/card/finger_source.h"
#include "simulator/card/card_matcher.h"
#include "simulator/card/sensor.h"
#include "simulator/card/stored_state.h"
#include "protocol/frames.h"

namespace dactyl::sim {

// What lies on the sensor.
struct Touch {
  bool fake = false;
  std::uint32_t finger_id = 0;
  std::uint32_t press = 0;
  SensorImage image;
  std::optional<Features> features;  // extracted from `image` ahead of the capture, when known
};

enum class OpKind : std::uint8_t { None, Enroll, Verify, Identify, ImageCheck };
enum class OpPhase : std::uint8_t {
  WaitingFinger,  // armed, no picture yet
  Capturing,      // picture taken, the card works on it until ready_at
  Captured,       // verification: picture ready, matching not started
  Matching,       // matching until ready_at
  Done,           // `status` (and `result_byte`) are final
  Cancelled,
};

struct Operation {
  OpKind kind = OpKind::None;
  OpPhase phase = OpPhase::WaitingFinger;
  std::uint8_t finger = 0;  // slot of an enrollment or verification
  std::uint64_t ready_at = 0;
  bool fake = false;
  Features probe;
  std::uint8_t status = 0;
  std::uint8_t result_byte = 0;  // identification: matched finger; image check: quality
  bool result_read = false;      // image check: stage 1 has reported the result
};

// An image upload in progress (CMD_SEND_IMAGE).
struct Upload {
  enum class Phase : std::uint8_t { None, Announced, Received } phase = Phase::None;
  std::uint64_t ready_at = 0;
};

struct Modes {
  bool test = false;
  bool sensing = false;
  bool woe = false;
  bool boot = false;  // after CMD_SWITCH_TO_BOOT until CMD_INITIAL_DEVICE or a power cycle
  std::uint8_t woe_wakes = 0;
};

struct Card {
  Card(CardConfig config, StoredState stored, std::shared_ptr<FingerSource> source, std::shared_ptr<Matcher> matcher);

  CardConfig config;
  Sensor sensor;
  StoredState stored;
  std::shared_ptr<FingerSource> source;
  std::shared_ptr<Matcher> matcher;
  std::uint64_t now = 0;             // time of the request in hand, milliseconds
  std::uint64_t stored_version = 0;  // bumped on every change of `stored`

  // Volatile: reset by power_on().
  Modes modes;
  std::uint8_t leds = 0;
  std::uint8_t device_status = 0;
  bool rf_connected = false;
  std::array<std::array<std::uint8_t, 256>, kRegisterBanks> registers{};
  Operation op;
  Upload upload;
  SensorImage image_buffer;  // the last captured or uploaded picture
  std::optional<Touch> on_sensor;
  bool fresh_touch = false;  // on_sensor has not been captured yet
  std::optional<std::uint32_t> auto_finger;
  std::map<std::uint32_t, std::uint32_t> next_press;  // per finger id
  std::uint64_t fake_presses = 0;
  std::optional<protocol::SecureBlock> challenge;  // plain block of the last challenge
  std::optional<bool> response_accepted;           // verdict on the last response
  std::map<std::uint8_t, bool> block_write_ok;     // per command code: last block write accepted
  std::optional<std::uint64_t> self_test_until;
  std::optional<std::uint64_t> bonding_check_until;
  // The maintenance command the card is busy with: its command block, and
  // when it will answer. A request with another block starts another wait.
  struct MaintenanceWait {
    protocol::CommandBlock command;
    std::uint64_t until = 0;
  };
  std::optional<MaintenanceWait> maintenance;

  void power_on();
  // A data transfer of `code` was refused: what the command had begun ends
  // (an announced upload, a challenge awaiting its response, a block write
  // awaiting its status).
  void abandon(std::uint8_t code);
  void stored_changed() { ++stored_version; }
  int capacity() const { return config.templates_per_slot(); }

  // Sensor side. The rendering itself reads only the immutable sensor and the
  // thread-safe finger source, so it may run without the card's lock.
  std::uint32_t claim_press(std::uint32_t finger_id, std::optional<std::uint32_t> press);
  Touch render_press(std::uint32_t finger_id, std::uint32_t press) const;
  Touch render_fake(std::uint64_t seed) const;
  void place(Touch touch);
  void lift();

  // Capture machinery.
  void arm(OpKind kind, std::uint8_t finger = 0);
  // Takes the fresh touch, or with auto-press a new press of the auto finger.
  std::optional<Touch> take_touch();
  // Features of one of the card's pictures (what every capture is matched by).
  Features features_of(const SensorImage& image) const;
  // A picture for the armed operation, from the sensor or an upload.
  void capture(const SensorImage& image, Features features, bool fake);
  // Moves the operation on as far as the clock allows.
  void advance();
  bool waiting_for_finger() const { return op.kind != OpKind::None && op.phase == OpPhase::WaitingFinger; }
  // Captures are refused in test, WOE and boot mode.
  bool captures_blocked() const { return modes.test || modes.woe || modes.boot; }

 private:
  void finish_capture();
  void finish_matching();
};

}  // namespace dactyl::sim
