// The firmware version text and the card-issued flag.
#include "simulator/card/routes.h"

namespace dactyl::sim {

using protocol::CMD_CHECK_CARD_ISSUED, protocol::CMD_GET_FIRMWARE_VERSION, protocol::CMD_ISSUE_CARD,
    protocol::kTimeout3;

namespace {

// Byte 0 echoes the code; bytes 1..128 hold the text, zero-padded.
Reply firmware_version(Card& card, const Request& r) {
  std::vector<std::uint8_t> out(129, 0);
  out[0] = r.code();
  // In boot mode the boot loader's fixed text is sent instead of the configured firmware text.
  // Text longer than 128 characters is cut to fit bytes 1..128.
  const auto& text = card.modes.boot ? std::string("DactylBOOT-V1.00") : card.config.firmware_text;
  for (std::size_t i = 0; i < text.size() && i < 128; ++i) out[1 + i] = static_cast<std::uint8_t>(text[i]);
  return data_reply(std::move(out));
}

Reply issue_card(Card& card, const Request& r) {
  // The issued flag is only ever set, never cleared here. Issuing again still answers OK, but
  // stored_changed is called only on the first issue.
  if (!card.stored.issued) {
    card.stored.issued = true;
    card.stored_changed();
  }
  return ok_reply(r.code());
}

Reply card_issued(Card& card, const Request& r) {
  // Byte 2 of the reply is 1 once the card has been issued, else 0.
  return ok_reply(r.code(), {static_cast<std::uint8_t>(card.stored.issued ? 1 : 0)});
}

}  // namespace

std::vector<Route> card_routes() {
  return {
      {CMD_GET_FIRMWARE_VERSION, 0, Accepts::In, firmware_version,
       transfer(exactly(129), seconds(kTimeout3)).fixed3(0x80)},
      {CMD_ISSUE_CARD, 0, Accepts::In, issue_card, status_request(seconds(kTimeout3))},
      {CMD_CHECK_CARD_ISSUED, 0, Accepts::In, card_issued, status_request(seconds(kTimeout3))},
  };
}

}  // namespace dactyl::sim
