// Enrollment: arm a capture for a slot, wait for it, read the picture, count
// and delete templates.
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CHECK_ENROLL_STATUS, protocol::CMD_DELETE_FINGER, protocol::CMD_ENROLL_REQUEST,
    protocol::CMD_GET_ENROLL_IMAGE, protocol::CMD_QUERY_ENROLL_AMOUNT, protocol::CODE_CANCELING, protocol::kTimeout10,
    protocol::kTimeout15;

namespace {

// Fingers are numbered from 1, so finger f lives in stored.slots[f - 1]. Zero and anything above
// kSlotCount are refused.
bool valid_finger(std::uint8_t finger) { return finger >= 1 && finger <= kSlotCount; }

Reply enroll_request(Card& card, const Request& r) {
  const auto finger = r.byte(3);
  // Fails while captures are blocked or when the slot already holds capacity() templates; for
  // example, with capacity 3 a slot of three entries answers an error. Otherwise it arms an Enroll
  // capture for that finger.
  if (!valid_finger(finger) || card.captures_blocked()) return error_reply(r.code());
  if (static_cast<int>(card.stored.slots[finger - 1].size()) >= card.capacity()) return error_reply(r.code());
  card.arm(OpKind::Enroll, finger);
  return ok_reply(r.code());
}

Reply check_enroll_status(Card& card, const Request& r) {
  // This only answers for an Enroll operation. advance() brings the operation up to the card's
  // clock before the phase is read, so repeated polls stay busy until the phase reaches Done or
  // Cancelled.
  if (card.op.kind != OpKind::Enroll) return error_reply(r.code());
  card.advance();
  switch (card.op.phase) {
    case OpPhase::Cancelled: return status_reply(r.code(), CODE_CANCELING);
    // A finished enrollment reports whatever status the capture left in op.status.
    case OpPhase::Done: return status_reply(r.code(), card.op.status);
    default: return busy_reply(r.code());
  }
}

// The picture of the last capture, without a status request.
Reply enroll_image(Card& card, const Request&) { return data_reply(card.image_buffer); }

Reply enroll_amount(Card& card, const Request& r) {
  const auto finger = r.byte(3);
  if (!valid_finger(finger)) return error_reply(r.code());
  // Byte 2 holds the number of templates in that slot.
  return ok_reply(r.code(), {static_cast<std::uint8_t>(card.stored.slots[finger - 1].size())});
}

// Finger 1..5, or 0xFF for all five.
Reply delete_finger(Card& card, const Request& r) {
  const auto finger = r.byte(3);
  // 0xFF clears every slot; a valid finger clears only slot finger - 1. stored_changed is called
  // even when the slots were already empty.
  if (!valid_finger(finger) && finger != 0xFF) return error_reply(r.code());
  for (int slot = 0; slot < kSlotCount; ++slot)
    if (finger == 0xFF || slot == finger - 1) card.stored.slots[slot].clear();
  card.stored_changed();
  return ok_reply(r.code());
}

}  // namespace

std::vector<Route> enrollment_routes() {
  return {
      {CMD_ENROLL_REQUEST, 0, Accepts::In, enroll_request, status_request(seconds(kTimeout15)).takes({3})},
      {CMD_CHECK_ENROLL_STATUS, 0, Accepts::In, check_enroll_status, status_request(seconds(kTimeout15))},
      {CMD_GET_ENROLL_IMAGE, 1, Accepts::In, enroll_image, transfer(image(), seconds(kTimeout10))},
      {CMD_QUERY_ENROLL_AMOUNT, 0, Accepts::In, enroll_amount, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_DELETE_FINGER, 1, Accepts::In, delete_finger, status_request(seconds(kTimeout10)).takes({3})},
  };
}

}  // namespace dactyl::sim
