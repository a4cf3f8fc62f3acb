// The card's own options, the same for every way dactyl-sim serves it
// (`serve` on a socket, `usb-gadget` behind a USB function): geometry, depth,
// firmware text and timing.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>

#include "simulator/card/card_config.h"

namespace dactyl::sim {

// A served reader keeps its polled maintenance commands busy a little, as a
// real one does, so a host's polling of them is exercised.
inline constexpr std::uint32_t kServedMaintenanceBusyMs = 100;

// The card a served reader starts as, before its options change it.
CardConfig served_card();

// Adds --width, --height, --depth, --firmware and the timing options to
// `command`; each writes into `card` as it is parsed. The firmware option, so
// that a caller can make its own options exclude it.
CLI::Option* add_card_options(CLI::App* command, CardConfig& card);

}  // namespace dactyl::sim
