// Verification against one slot, identification among all, the finger-status
// query and the matching-time query.
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CHECK_IDENTIFY_STATUS, protocol::CMD_CHECK_VERIFY_STATUS, protocol::CMD_FINGER_STATUS,
    protocol::CMD_GET_IDENTIFY_IMAGE, protocol::CMD_GET_VERIFY_IMAGE, protocol::CMD_GET_VERIFY_PERIOD,
    protocol::CMD_IDENTIFY_REQUEST, protocol::CMD_VERIFY_REQUEST, protocol::CODE_CANCELING,
    protocol::CODE_FINGER_STATE_13, protocol::CODE_FINGER_STATE_15, protocol::CODE_MATCH, protocol::CODE_OK,
    protocol::kTimeout10, protocol::kTimeout15, protocol::kTimeout3;

namespace {

// Arms a Verify operation for finger 1..kSlotCount. Each later verify stage checks that its byte 3
// names this same finger.
Reply verify_request(Card& card, const Request& r) {
  const auto finger = r.byte(3);
  if (finger < 1 || finger > kSlotCount || card.captures_blocked()) return error_reply(r.code());
  card.arm(OpKind::Verify, finger);
  return ok_reply(r.code());
}

// Busy until the finger is captured, then OK (a fake is reported by the check).
Reply verify_capture_status(Card& card, const Request& r) {
  // A mismatch in operation kind or finger number answers an error rather than reporting another
  // capture's progress.
  if (card.op.kind != OpKind::Verify || card.op.finger != r.byte(3)) return error_reply(r.code());
  card.advance();
  switch (card.op.phase) {
    case OpPhase::Cancelled: return status_reply(r.code(), CODE_CANCELING);
    // Busy while waiting for or taking the finger. Every later phase (Captured, Matching, Done)
    // answers OK.
    case OpPhase::WaitingFinger:
    case OpPhase::Capturing: return busy_reply(r.code());
    default: return ok_reply(r.code());
  }
}

Reply verify_check_start(Card& card, const Request& r) {
  if (card.op.kind != OpKind::Verify || card.op.finger != r.byte(3)) return error_reply(r.code());
  card.advance();
  if (card.op.phase == OpPhase::Cancelled) return status_reply(r.code(), CODE_CANCELING);
  // Matching starts only from Captured. It sets ready_at to now + match_ms; for example, now 1000
  // with match_ms 200 gives 1200.
  if (card.op.phase == OpPhase::Captured) {
    card.op.phase = OpPhase::Matching;
    card.op.ready_at = card.now + card.config.timing.match_ms;
    return ok_reply(r.code());
  }
  // Matching already running or done: the check was started before.
  if (card.op.phase == OpPhase::Matching || card.op.phase == OpPhase::Done) return ok_reply(r.code());
  // Reached while the finger is still awaited or being captured, so the check cannot start yet.
  return error_reply(r.code());
}

Reply verify_check_status(Card& card, const Request& r) {
  if (card.op.kind != OpKind::Verify || card.op.finger != r.byte(3)) return error_reply(r.code());
  card.advance();
  switch (card.op.phase) {
    case OpPhase::Cancelled: return status_reply(r.code(), CODE_CANCELING);
    case OpPhase::Matching: return busy_reply(r.code());
    // Once Done, this answers with the verdict the matcher left in op.status.
    case OpPhase::Done: return status_reply(r.code(), card.op.status);
    default: return error_reply(r.code());  // matching was never started
  }
}

// Identification takes no parameter, so the capture is armed without a finger number.
Reply identify_request(Card& card, const Request& r) {
  if (card.captures_blocked()) return error_reply(r.code());
  card.arm(OpKind::Identify);
  return ok_reply(r.code());
}

Reply identify_status(Card& card, const Request& r) {
  if (card.op.kind != OpKind::Identify) return error_reply(r.code());
  card.advance();
  switch (card.op.phase) {
    case OpPhase::Cancelled: return status_reply(r.code(), CODE_CANCELING);
    case OpPhase::Done:
      // Only a match carries a payload: byte 2 holds op.result_byte. Any other result is sent as
      // the bare status.
      return card.op.status == CODE_MATCH ? status_reply(r.code(), CODE_MATCH, {card.op.result_byte})
                                          : status_reply(r.code(), card.op.status);
    default: return busy_reply(r.code());
  }
}

// Stage 0 of the identify image always answers OK. Stage 1 sends image_buffer as the last capture
// or finger_image left it.
Reply last_image_status(Card&, const Request& r) { return ok_reply(r.code()); }
Reply last_image(Card& card, const Request&) { return data_reply(card.image_buffer); }

// 1 finger on the sensor; 13 no finger while a capture waits for one; 15 no finger.
Reply finger_status(Card& card, const Request& r) {
  // A finger on the sensor is reported as OK even while a capture is waiting.
  if (card.on_sensor) return ok_reply(r.code());
  return status_reply(r.code(), card.waiting_for_finger() ? CODE_FINGER_STATE_13 : CODE_FINGER_STATE_15);
}

// The picture of the finger on the sensor, which becomes the card's picture.
Reply finger_image(Card& card, const Request&) {
  // This overwrites image_buffer, so later image reads return this frame instead of the last
  // capture's. With no finger on the sensor it is the sensor's empty frame.
  card.image_buffer = card.on_sensor ? card.on_sensor->image : card.sensor.empty_frame();
  return data_reply(card.image_buffer);
}

// Appends v low byte first; for example, 400 (0x190) becomes 90 01 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Capture time and matching time in milliseconds.
Reply verify_period(Card& card, const Request& r) {
  // Ten bytes in all, matching the route's exactly(10): echo, CODE_OK, then capture_ms and
  // match_ms, each as four little-endian bytes.
  std::vector<std::uint8_t> out{r.code(), CODE_OK};
  put32(out, card.config.timing.capture_ms);
  put32(out, card.config.timing.match_ms);
  return data_reply(std::move(out));
}

}  // namespace

// Verify runs in four steps: CMD_VERIFY_REQUEST stage 0 arms, stage 1 polls the capture,
// CMD_CHECK_VERIFY_STATUS stage 0 starts matching, and stage 1 polls for the verdict.
std::vector<Route> matching_routes() {
  return {
      {CMD_VERIFY_REQUEST, 0, Accepts::In, verify_request, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_VERIFY_REQUEST, 1, Accepts::In, verify_capture_status, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_CHECK_VERIFY_STATUS, 0, Accepts::In, verify_check_start, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_CHECK_VERIFY_STATUS, 1, Accepts::In, verify_check_status, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_GET_VERIFY_IMAGE, 1, Accepts::In, last_image, transfer(image(), seconds(kTimeout10))},
      {CMD_IDENTIFY_REQUEST, 0, Accepts::In, identify_request, status_request(seconds(kTimeout15))},
      {CMD_CHECK_IDENTIFY_STATUS, 0, Accepts::In, identify_status, status_request(seconds(kTimeout15))},
      {CMD_GET_IDENTIFY_IMAGE, 0, Accepts::In, last_image_status, status_request(seconds(kTimeout3))},
      {CMD_GET_IDENTIFY_IMAGE, 1, Accepts::In, last_image, transfer(image(), seconds(kTimeout3))},
      // 15 s from the finger queries, 10 s from the capture shortcut.
      {CMD_FINGER_STATUS, 0, Accepts::In, finger_status, status_request(seconds(kTimeout10, kTimeout15))},
      {CMD_FINGER_STATUS, 1, Accepts::In, finger_image, transfer(image(), seconds(kTimeout10))},
      {CMD_GET_VERIFY_PERIOD, 0, Accepts::In, verify_period, transfer(exactly(10), seconds(kTimeout3))},
  };
}

}  // namespace dactyl::sim
