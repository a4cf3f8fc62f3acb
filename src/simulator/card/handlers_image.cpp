// Sensor size, live and stored pictures, the image check and image upload.
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CHECK_IMAGE, protocol::CMD_DUMP_FLASH_IMAGE, protocol::CMD_GET_BUFFER_IMAGE,
    protocol::CMD_GET_CURRENT_IMAGE, protocol::CMD_GET_RAW_IMAGE, protocol::CMD_QUERY_SIZE, protocol::CMD_SEND_IMAGE,
    protocol::CODE_CANCELING, protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::kTimeout10, protocol::kTimeout3;

namespace {

Reply query_size(Card& card, const Request& r) {
  return ok_reply(r.code(),
                  {static_cast<std::uint8_t>(card.config.width), static_cast<std::uint8_t>(card.config.height),
                   static_cast<std::uint8_t>(card.config.bytes_per_pixel == 2 ? 2 : 1)});
}

Reply ready(Card&, const Request& r) { return ok_reply(r.code()); }

// What the sensor sees right now; a live view does not use up a touch.
Reply live_frame(Card& card, const Request&) {
  return data_reply(card.on_sensor ? card.on_sensor->image : card.sensor.empty_frame());
}

Reply buffer_image(Card& card, const Request&) { return data_reply(card.image_buffer); }

// The base image as kept in flash.
Reply flash_image(Card& card, const Request&) { return data_reply(card.sensor.dark_frame(card.stored.base_dac)); }

// Stage 0 arms a check (unless one is pending) and answers busy until the
// finger has been captured.
Reply check_image_capture(Card& card, const Request& r) {
  const bool pending =
      card.op.kind == OpKind::ImageCheck && card.op.phase != OpPhase::Cancelled && !card.op.result_read;
  if (!pending) {
    if (card.captures_blocked()) return error_reply(r.code());
    card.arm(OpKind::ImageCheck);
  }
  card.advance();
  return card.op.phase == OpPhase::Done ? ok_reply(r.code()) : busy_reply(r.code());
}

// Stage 1: OK with the picture's quality (0..100) in byte 2, or fake finger.
Reply check_image_result(Card& card, const Request& r) {
  if (card.op.kind != OpKind::ImageCheck) return error_reply(r.code());
  card.advance();
  switch (card.op.phase) {
    case OpPhase::Cancelled: return status_reply(r.code(), CODE_CANCELING);
    case OpPhase::Done:
      card.op.result_read = true;
      return status_reply(r.code(), card.op.status, {card.op.result_byte});
    default: return busy_reply(r.code());
  }
}

// Announcement, byte 3 = parameter. An armed capture takes the picture in
// place of a finger; with nothing armed, a parameter of 1..5 enrolls the
// picture into that slot. Anything else: not wanted (CODE_NOT_MATCH).
Reply upload_announce(Card& card, const Request& r) {
  const auto slot = r.byte(3);
  if (!card.waiting_for_finger()) {
    const bool registrable = slot >= 1 && slot <= kSlotCount && !card.captures_blocked() &&
                             static_cast<int>(card.stored.slots[slot - 1].size()) < card.capacity();
    if (!registrable) return status_reply(r.code(), CODE_NOT_MATCH);
    card.arm(OpKind::Enroll, slot);
  }
  card.upload.phase = Upload::Phase::Announced;
  return ok_reply(r.code());
}

Reply upload_data(Card& card, const Request& r) {
  if (card.upload.phase != Upload::Phase::Announced || !card.waiting_for_finger()) return failed_reply();
  auto picture = card.sensor.upload(r.data);
  if (!picture) {
    card.upload = {};  // announce again for another try
    return failed_reply();
  }
  card.capture(picture->image, card.matcher->extract(picture->grey, card.config.width, card.config.height), false);
  card.upload.phase = Upload::Phase::Received;
  card.upload.ready_at = card.now + card.config.timing.capture_ms;
  return accepted_reply();
}

// Busy while the card takes the picture in, then OK (repeated on request).
Reply upload_status(Card& card, const Request& r) {
  if (card.upload.phase != Upload::Phase::Received) return error_reply(r.code());
  if (card.op.phase == OpPhase::Cancelled) return status_reply(r.code(), CODE_CANCELING);
  card.advance();
  if (card.now < card.upload.ready_at) return busy_reply(r.code());
  if (card.op.kind == OpKind::Enroll && card.op.phase == OpPhase::Done && card.op.status != CODE_OK)
    return status_reply(r.code(), card.op.status);
  return ok_reply(r.code());
}

}  // namespace

std::vector<Route> image_routes() {
  return {
      {CMD_QUERY_SIZE, 0, Accepts::In, query_size, status_request(seconds(kTimeout3))},
      {CMD_GET_CURRENT_IMAGE, 0, Accepts::In, ready, status_request(seconds(kTimeout10))},
      {CMD_GET_CURRENT_IMAGE, 1, Accepts::In, live_frame, transfer(image(), seconds(kTimeout10))},
      {CMD_GET_RAW_IMAGE, 0, Accepts::In, ready, status_request(seconds(kTimeout10))},
      {CMD_GET_RAW_IMAGE, 1, Accepts::In, live_frame, transfer(image(), seconds(kTimeout10))},
      {CMD_GET_BUFFER_IMAGE, 0, Accepts::In, ready, status_request(seconds(kTimeout10))},
      // The caller gives the size of a buffer read; the picture is cut to it.
      {CMD_GET_BUFFER_IMAGE, 1, Accepts::In, buffer_image, transfer(any_length(), seconds(kTimeout10))},
      {CMD_DUMP_FLASH_IMAGE, 0, Accepts::In, ready, status_request(seconds(kTimeout10))},
      {CMD_DUMP_FLASH_IMAGE, 1, Accepts::In, flash_image, transfer(image(), seconds(kTimeout10))},
      {CMD_CHECK_IMAGE, 0, Accepts::In, check_image_capture, status_request(seconds(kTimeout10))},
      {CMD_CHECK_IMAGE, 1, Accepts::In, check_image_result, status_request(seconds(kTimeout10))},
      {CMD_SEND_IMAGE, 0, Accepts::In, upload_announce, status_request(seconds(kTimeout10)).takes({3})},
      {CMD_SEND_IMAGE, 1, Accepts::Out, upload_data, transfer(upload(), seconds(kTimeout10)).takes({3})},
      {CMD_SEND_IMAGE, 2, Accepts::In, upload_status, status_request(seconds(kTimeout10)).takes({3})},
  };
}

}  // namespace dactyl::sim
