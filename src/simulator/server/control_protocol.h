// The control channel's language: one command per line, one reply line back,
// "ok[ text]" or "error: why". Only well-formed commands are accepted.
//
//   press FINGER [PRESS]         finger FINGER touches (impression PRESS, else its next one)
//   press-fake                   an imitation finger touches
//   lift                         the finger leaves the sensor
//   auto FINGER | auto off       press FINGER whenever a capture waits for a finger
//   unplug | plug                the reader's entry disappears / reappears
//   fault status CODE[:STAGE] STATUS [COUNT]
//   fault echo|noreply|fail|cut CODE[:STAGE] [COUNT]
//   fault busy CODE[:STAGE] MS
//   fault unplug CODE[:STAGE]
//   fault clear
//   status                       one line describing the card
//   stop                         the reader shuts down
//
// Numbers are decimal or 0x-hex; COUNT 0 means until cleared (default 1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "simulator/card/faults.h"

namespace dactyl::sim {

inline constexpr std::size_t kMaxControlLine = 256;

struct ControlCommand {
  enum class Verb { Press, PressFake, Lift, Auto, AutoOff, Unplug, Plug, AddFault, ClearFaults, Status, Stop };
  Verb verb = Verb::Status;
  std::uint32_t finger = 0;
  std::optional<std::uint32_t> press_index;
  Fault fault;
};

// The command, or the reason it was refused.
std::variant<ControlCommand, std::string> parse_control_line(std::string_view line);
std::string format_control_line(const ControlCommand& command);

std::string ok_line(std::string_view text = {});
std::string error_line(std::string_view why);
bool is_ok_line(std::string_view line);

}  // namespace dactyl::sim
