/*
 * Simulates the reader card's state. A power cycle resets modes, registers, the running operation,
 * the upload and the challenge, while the finger on the sensor, the auto finger and the press
 * counters carry over. One operation is armed at a time, and advance() moves it, against the
 * card's `now`, from waiting for a finger through capture and matching to Done with a status code.
 * Enrollment appends templates to stored.slots and reports the change. Verification and
 * identification score the probe against those slots with the matcher.
 */
#include "simulator/card/card.h"

#include "simulator/card/register_map.h"
#include "protocol/commands.h"

namespace dactyl::sim {

using protocol::CMD_CONFIRM_SECURE_VENDOR_CODE, protocol::CMD_SEND_IMAGE, protocol::CODE_ERROR,
    protocol::CODE_FAKE_FINGER, protocol::CODE_MATCH, protocol::CODE_NOT_MATCH, protocol::CODE_OK;

Card::Card(CardConfig config_in, StoredState stored_in, std::shared_ptr<FingerSource> source_in,
           std::shared_ptr<Matcher> matcher_in)
    : config(std::move(config_in)),
      sensor(config),
      stored(std::move(stored_in)),
      source(std::move(source_in)),
      matcher(std::move(matcher_in)) {
  // Ending construction with power_on gives a new card the same state as a power-cycled one.
  power_on();
}

void Card::power_on() {
  modes = {};
  leds = 0;
  device_status = 0;
  rf_connected = false;
  // For every bank and address, a default from the stored state wins over the factory value.
  for (int bank = 0; bank < kRegisterBanks; ++bank)
    for (int address = 0; address < 256; ++address) {
      const auto a = static_cast<std::uint8_t>(address);
      auto stored_default = stored.register_defaults.find(register_key(bank, a));
      registers[bank][a] =
          stored_default != stored.register_defaults.end() ? stored_default->second : factory_register(bank, a);
    }
  op = {};
  upload = {};
  image_buffer = sensor.empty_frame();
  challenge.reset();
  response_accepted.reset();
  block_write_ok.clear();
  self_test_until.reset();
  bonding_check_until.reset();
  maintenance.reset();
  // The finger on the sensor and the auto-press setting belong to the person
  // at the sensor, not to the card; they survive a power cycle.
}

// Clears only the state tied to the abandoned command code; other operations keep theirs.
void Card::abandon(std::uint8_t code) {
  if (code == CMD_SEND_IMAGE) upload = {};
  if (code == CMD_CONFIRM_SECURE_VENDOR_CODE) challenge.reset();
  block_write_ok.erase(code);
}

// An explicit press is used as is and moves the counter past it: press 5 returns 5 and makes the
// next automatic press 6. Counters of new fingers start at 0.
std::uint32_t Card::claim_press(std::uint32_t finger_id, std::optional<std::uint32_t> press) {
  auto& next = next_press[finger_id];
  const std::uint32_t chosen = press ? *press : next;
  next = chosen + 1;
  return chosen;
}

Touch Card::render_press(std::uint32_t finger_id, std::uint32_t press) const {
  Touch touch;
  touch.finger_id = finger_id;
  touch.press = press;
  touch.image = sensor.frame(source->impression(finger_id, press, config.width, config.height));
  return touch;
}

Touch Card::render_fake(std::uint64_t seed) const {
  Touch touch;
  touch.fake = true;
  touch.image = sensor.frame(source->fake(seed, config.width, config.height));
  return touch;
}

void Card::place(Touch touch) {
  on_sensor = std::move(touch);
  fresh_touch = true;
  // While in WOE mode, each placement counts as a wake, saturating at 255.
  if (modes.woe && modes.woe_wakes < 255) ++modes.woe_wakes;
}

void Card::lift() {
  on_sensor.reset();
  fresh_touch = false;
}

// Arming replaces any running operation and drops a partial upload.
void Card::arm(OpKind kind, std::uint8_t finger) {
  op = {};
  op.kind = kind;
  op.finger = finger;
  upload = {};
}

// A placed touch is captured once. It stays on the sensor but is not taken again until it is
// placed anew.
std::optional<Touch> Card::take_touch() {
  if (fresh_touch && on_sensor) {
    fresh_touch = false;
    return on_sensor;
  }
  if (!auto_finger) return std::nullopt;
  // The automatic finger touches, is captured and lifts again.
  return render_press(*auto_finger, claim_press(*auto_finger, std::nullopt));
}

Features Card::features_of(const SensorImage& image) const {
  return matcher->extract(sensor.grey(image), config.width, config.height);
}

void Card::capture(const SensorImage& image, Features features, bool fake) {
  image_buffer = image;
  op.fake = fake;
  op.probe = fake ? Features{} : std::move(features);
  // An identification skips the Capturing phase and waits for capture and match time together.
  if (op.kind == OpKind::Identify) {
    op.phase = OpPhase::Matching;
    op.ready_at = now + config.timing.capture_ms + config.timing.match_ms;
  } else {
    op.phase = OpPhase::Capturing;
    op.ready_at = now + config.timing.capture_ms;
  }
}

void Card::advance() {
  if (op.phase == OpPhase::WaitingFinger && op.kind != OpKind::None) {
    if (auto touch = take_touch()) {
      // A fake has no features; otherwise precomputed features are used before extracting them
      // from the image.
      Features features = touch->fake ? Features{} : touch->features ? *touch->features : features_of(touch->image);
      capture(touch->image, std::move(features), touch->fake);
    }
  }
  // Both phase checks run in one call, so a capture that finishes here can be followed by matching
  // in the same advance.
  if (op.phase == OpPhase::Capturing && now >= op.ready_at) finish_capture();
  if (op.phase == OpPhase::Matching && now >= op.ready_at) finish_matching();
}

void Card::finish_capture() {
  switch (op.kind) {
    case OpKind::Enroll: {
      op.phase = OpPhase::Done;
      if (op.fake) {
        op.status = CODE_FAKE_FINGER;
        return;
      }
      // `finger` is 1-based, so it must lie from 1 to the slot count.
      auto& slot = stored.slots[op.finger - 1];
      // A full slot gives CODE_ERROR and stores nothing.
      if (static_cast<int>(slot.size()) >= capacity()) {
        op.status = CODE_ERROR;
        return;
      }
      slot.push_back(op.probe.bytes);
      stored_changed();
      op.status = CODE_OK;
      return;
    }
    // A verification stops at Captured; finish_capture never moves it to Matching.
    case OpKind::Verify: op.phase = OpPhase::Captured; return;
    case OpKind::ImageCheck:
      op.phase = OpPhase::Done;
      op.status = op.fake ? CODE_FAKE_FINGER : CODE_OK;
      // The quality is truncated to one byte for the result.
      op.result_byte = static_cast<std::uint8_t>(op.probe.quality);
      return;
    default: return;
  }
}

void Card::finish_matching() {
  op.phase = OpPhase::Done;
  // Starting from CODE_NOT_MATCH, every early return below reports no match.
  op.status = CODE_NOT_MATCH;
  if (op.fake) {
    // A verification names the fake; an identification just finds nobody.
    if (op.kind == OpKind::Verify) op.status = CODE_FAKE_FINGER;
    return;
  }
  // A probe with no feature bytes never matches.
  if (op.probe.bytes.empty()) return;
  auto best_in = [&](int slot) {
    // An empty slot scores -1.
    double best = -1;
    for (const auto& t : stored.slots[slot]) best = std::max(best, matcher->score(op.probe.bytes, t));
    return best;
  };
  if (op.kind == OpKind::Verify) {
    if (best_in(op.finger - 1) >= matcher->threshold()) op.status = CODE_MATCH;
    return;
  }
  double best = -1;
  int best_slot = -1;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const double score = best_in(slot);
    // The strict comparison keeps the lowest slot when scores tie.
    if (score > best) best = score, best_slot = slot;
  }
  if (best_slot >= 0 && best >= matcher->threshold()) {
    op.status = CODE_MATCH;
    // The slot is reported 1-based, so slot 0 is reported as 1.
    op.result_byte = static_cast<std::uint8_t>(best_slot + 1);
  }
}

}  // namespace dactyl::sim
