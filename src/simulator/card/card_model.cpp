/*
 * Wraps one Card in a mutex and serves the host's requests and the test controls. The constructor
 * validates the configuration and fills a table of routes indexed by code and stage. handle()
 * reads the clock, lets the fault plan replace or spoil the answer, and otherwise passes the
 * request to dispatch(). dispatch() checks the request step by step before it calls the route's
 * handler. Finger presses render their picture outside the lock, between two short locked
 * sections.
 */
#include "simulator/card/card_model.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "protocol/commands.h"

namespace dactyl::sim {

using protocol::CMD_GET_FIRMWARE_VERSION, protocol::CMD_INITIAL_DEVICE, protocol::CODE_UNKNOWN_CMD,
    protocol::CommandBlock, protocol::VENDOR_OPCODE;

namespace {

const char* name(OpKind kind) {
  switch (kind) {
    case OpKind::None: return "none";
    case OpKind::Enroll: return "enroll";
    case OpKind::Verify: return "verify";
    case OpKind::Identify: return "identify";
    case OpKind::ImageCheck: return "image-check";
  }
  return "?";
}

const char* name(OpPhase phase) {
  switch (phase) {
    case OpPhase::WaitingFinger: return "waiting-for-finger";
    case OpPhase::Capturing: return "capturing";
    case OpPhase::Captured: return "captured";
    case OpPhase::Matching: return "matching";
    case OpPhase::Done: return "done";
    case OpPhase::Cancelled: return "cancelled";
  }
  return "?";
}

// Runs in the member initializer list, so a bad configuration throws before card_ is built.
// config_ is declared before card_, so card_ receives the checked copy.
CardConfig checked(CardConfig config) {
  if (auto problem = config.validate(); !problem.empty()) throw std::invalid_argument(problem);
  return config;
}

// Codes the boot loader still answers.
bool boot_loader_knows(std::uint8_t code) { return code == CMD_INITIAL_DEVICE || code == CMD_GET_FIRMWARE_VERSION; }

// Read requests get a CODE_UNKNOWN_CMD status and writes get a failed transfer. Unlike refuse(),
// nothing is reported and no transfer is abandoned.
Reply unknown(const Request& r) {
  return r.direction == Direction::FromDevice ? status_reply(r.code(), CODE_UNKNOWN_CMD) : failed_reply();
}

// Prints the command block as space-separated hex pairs such as "0A 1B ...", followed by the
// direction, the length and, if set, the time-out.
std::string describe(const Request& r) {
  std::string text;
  char byte[4];
  for (std::size_t i = 0; i < CommandBlock::kSize; ++i) {
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : " %02X", r.byte(i));
    text += byte;
  }
  text += r.direction == Direction::FromDevice ? ", data in " : ", data out ";
  text += std::to_string(r.length) + " bytes";
  if (r.timeout_seconds) text += ", time-out " + std::to_string(*r.timeout_seconds) + " s";
  return text;
}

}  // namespace

// Milliseconds since the steady clock's epoch, which only move forward. The handlers compare these
// times with the ready_at and until fields.
TimeSource steady_clock_ms() {
  return [] {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
}

std::string describe(const CardSnapshot& s) {
  std::string text = "templates";
  for (int n : s.templates) text += " " + std::to_string(n);
  text += s.issued ? "; issued" : "; not issued";
  text += "; finger ";
  // A lifted sensor shows "lifted", a fake touch shows "fake", and otherwise the finger id is
  // shown.
  text += !s.finger_on ? "lifted" : s.finger_fake ? "fake" : std::to_string(s.finger_id);
  text += "; auto " + (s.auto_finger ? std::to_string(*s.auto_finger) : std::string("off"));
  text += "; operation " + std::string(name(s.operation));
  if (s.operation != OpKind::None) text += " " + std::string(name(s.phase));
  text += "; modes";
  if (s.modes.test) text += " test";
  if (s.modes.sensing) text += " sensing";
  if (s.modes.woe) text += " woe";
  if (s.modes.boot) text += " boot";
  // "normal" appears only when none of the four mode flags is set.
  if (!s.modes.test && !s.modes.sensing && !s.modes.woe && !s.modes.boot) text += " normal";
  text += "; leds " + std::to_string(s.leds) + "; device status " + std::to_string(s.device_status);
  return text;
}

CardModel::CardModel(CardConfig config, StoredState stored, std::shared_ptr<FingerSource> source,
                     std::shared_ptr<Matcher> matcher, TimeSource clock, Report report)
    : config_(checked(std::move(config))),
      clock_(std::move(clock)),
      report_(report ? std::move(report)
                     : Report([](const std::string& text) { std::fprintf(stderr, "dactyl-sim: %s\n", text.c_str()); })),
      card_(config_, std::move(stored), source ? std::move(source) : make_print_source(),
            matcher ? std::move(matcher) : make_print_matcher()) {
  // Later families overwrite any earlier route with the same code and stage. known_code_ marks a
  // code as soon as any one of its stages has a route.
  for (auto family : {enrollment_routes, matching_routes, image_routes, card_routes, control_routes, vendor_routes,
                      diagnostic_routes, calibration_routes})
    for (const auto& route : family()) {
      routes_[route.code][route.stage] = route;
      known_code_[route.code] = true;
    }
}

Reply CardModel::handle(const Request& request) {
  std::lock_guard lock(mutex_);
  card_.now = clock_();
  // The clock is read once per request, under the lock, so the fault plan and the handler see the
  // same time.
  auto decision = faults_.apply(request, card_.now);
  // A replacement reply skips dispatch(), so no handler runs and the card's state stays as it was.
  Reply reply = decision.replace ? std::move(*decision.replace) : dispatch(request);
  if (request.direction == Direction::FromDevice) {
    // A read reply is trimmed to the length the host asked for. A write reply carries no data,
    // because the data went to the card.
    if (reply.data.size() > request.length) reply.data.resize(request.length);
    // XOR with 0x80 always changes the byte, so the echo never matches the code (0x21 becomes
    // 0xA1).
    if (decision.corrupt_echo && !reply.data.empty()) reply.data[0] = static_cast<std::uint8_t>(request.code() ^ 0x80);
  } else {
    reply.data.clear();
  }
  if (decision.cut) reply.hangup = Reply::Hangup::MidFrame;
  return reply;
}

Reply CardModel::dispatch(const Request& r) {
  using Answer = Refusal::Answer;
  if (r.command[0] != VENDOR_OPCODE) return refuse(r, {Answer::Fail, "byte 0 is not the vendor opcode"});
  if (!known_code_[r.code()]) return refuse(r, {Answer::UnknownCommand, "no such command code"});
  // The boot loader's own answer to what it does not run; nothing was wrong with the request.
  if (card_.modes.boot && !boot_loader_knows(r.code())) return unknown(r);
  // Stages 3 and up never index the three-entry row and count as having no route.
  const auto& route = r.stage() < 3 ? routes_[r.code()][r.stage()] : std::nullopt;
  if (!route) return refuse(r, {Answer::UnknownCommand, "the command has no such stage"});
  const auto wanted = r.direction == Direction::FromDevice ? Accepts::In : Accepts::Out;
  if ((static_cast<int>(route->accepts) & static_cast<int>(wanted)) == 0)
    return refuse(r, {Answer::Fail, r.direction == Direction::FromDevice ? "the request takes data to the card"
                                                                         : "the request takes data from the card"});
  if (auto refusal = check_request(route->expect, r, config_)) return refuse(r, *refusal);

  // A maintenance command keeps the card busy for a while before it answers.
  const auto busy_ms = config_.timing.maintenance_busy_ms;
  if (route->expect.busy_first && busy_ms > 0) {
    auto& wait = card_.maintenance;
    // The wait is keyed by the whole command block, and only one is kept, so a different block
    // restarts the clock. With 300 ms busy and a first request at t=1000, requests before 1300
    // answer busy, and the first one at 1300 or later clears the wait and runs the handler. A
    // repeat after that starts a new wait.
    if (!wait || wait->command != r.command) wait = Card::MaintenanceWait{r.command, card_.now + busy_ms};
    if (card_.now < wait->until) return busy_reply(r.code());
    wait.reset();
  }
  return route->handler(card_, r);
}

Reply CardModel::refuse(const Request& r, const Refusal& refusal) {
  // Only an unknown command or stage on a read gets a status reply. Every refused write and every
  // other refusal ends as a failed transfer.
  const bool status = refusal.answer == Refusal::Answer::UnknownCommand && r.direction == Direction::FromDevice;
  report_("refused " + describe(r) + ": " + refusal.why +
          (status ? "; answered CODE_UNKNOWN_CMD" : "; the transfer fails"));
  // A refused write ends whatever that code had begun, such as an announced upload or a pending
  // challenge.
  if (r.direction == Direction::ToDevice) card_.abandon(r.code());
  return status ? status_reply(r.code(), CODE_UNKNOWN_CMD) : failed_reply();
}

std::uint32_t CardModel::press(std::uint32_t finger_id, std::optional<std::uint32_t> press_index) {
  std::uint32_t index;
  {
    std::lock_guard lock(mutex_);
    // The press index is claimed under the lock, so two presses of the same finger cannot take the
    // same impression.
    index = card_.claim_press(finger_id, press_index);
  }
  // The picture and its features are made before the lock is taken, so
  // requests keep flowing while a finger is being rendered.
  Touch touch = card_.render_press(finger_id, index);
  touch.features = card_.features_of(touch.image);
  std::lock_guard lock(mutex_);
  card_.place(std::move(touch));
  return index;
}

void CardModel::press_fake() {
  std::uint64_t seed;
  {
    std::lock_guard lock(mutex_);
    // Each fake press takes the next seed (1, 2, ...), so every fake picture differs from the
    // previous ones.
    seed = ++card_.fake_presses;
  }
  Touch touch = card_.render_fake(seed);
  std::lock_guard lock(mutex_);
  card_.place(std::move(touch));
}

void CardModel::lift() {
  std::lock_guard lock(mutex_);
  card_.lift();
}

void CardModel::set_auto_press(std::optional<std::uint32_t> finger_id) {
  // The finger is prepared before the lock is taken, so requests keep running while it is set up.
  if (finger_id) card_.source->prepare(*finger_id);
  std::lock_guard lock(mutex_);
  card_.auto_finger = finger_id;
}

void CardModel::power_cycle() {
  std::lock_guard lock(mutex_);
  card_.power_on();
}

void CardModel::inject(const Fault& fault) {
  std::lock_guard lock(mutex_);
  faults_.add(fault);
}

void CardModel::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<Fault> CardModel::faults() const {
  std::lock_guard lock(mutex_);
  return faults_.active();
}

StoredState CardModel::stored() const {
  std::lock_guard lock(mutex_);
  return card_.stored;
}

std::uint64_t CardModel::stored_version() const {
  std::lock_guard lock(mutex_);
  return card_.stored_version;
}

std::pair<StoredState, std::uint64_t> CardModel::stored_with_version() const {
  std::lock_guard lock(mutex_);
  // One lock covers both reads. Calling stored() and then stored_version() could pair a state with
  // a newer version.
  return {card_.stored, card_.stored_version};
}

CardSnapshot CardModel::snapshot() const {
  std::lock_guard lock(mutex_);
  CardSnapshot s;
  for (int i = 0; i < kSlotCount; ++i) s.templates[i] = static_cast<int>(card_.stored.slots[i].size());
  s.issued = card_.stored.issued;
  s.leds = card_.leds;
  s.device_status = card_.device_status;
  s.modes = card_.modes;
  s.finger_on = card_.on_sensor.has_value();
  s.finger_fake = s.finger_on && card_.on_sensor->fake;
  // The id reads 0 when no finger is on the sensor.
  s.finger_id = s.finger_on ? card_.on_sensor->finger_id : 0;
  s.auto_finger = card_.auto_finger;
  s.operation = card_.op.kind;
  // The phase is copied even when no operation is armed; describe() shows it only for an armed
  // one.
  s.phase = card_.op.phase;
  s.vcb = card_.stored.vcb;
  s.dac = card_.stored.dac;
  return s;
}

}  // namespace dactyl::sim
