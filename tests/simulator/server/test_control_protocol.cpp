// The control channel's parser: what it takes, and what it says when it refuses.
#include <gtest/gtest.h>

#include "simulator/server/control_protocol.h"

namespace dactyl::sim {
namespace {

using V = ControlCommand::Verb;

// A refusal is recorded as a test failure, and a default ControlCommand is returned so the checks
// that follow fail instead of crashing.
ControlCommand parsed(const std::string& line) {
  auto result = parse_control_line(line);
  if (auto* why = std::get_if<std::string>(&result)) ADD_FAILURE() << line << ": " << *why;
  return std::get_if<ControlCommand>(&result) ? std::get<ControlCommand>(result) : ControlCommand{};
}

TEST(ControlProtocol, TakesWellFormedCommands) {
  auto press = parsed("press 7 3");
  EXPECT_EQ(press.verb, V::Press);
  EXPECT_EQ(press.finger, 7u);
  EXPECT_EQ(press.press_index, 3u);
  // "0x10" is accepted as a hex finger. press_index is an optional that stays empty when no press
  // is given.
  EXPECT_FALSE(parsed("press 0x10").press_index);
  // Leading, trailing and repeated spaces are ignored.
  EXPECT_EQ(parsed("  auto   12 ").finger, 12u);
  EXPECT_EQ(parsed("auto off").verb, V::AutoOff);
  // The code:stage form sets both the command code and the stage, followed by the status (9) and
  // the count (0).
  auto fault = parsed("fault status 0x34:1 9 0");
  EXPECT_EQ(fault.verb, V::AddFault);
  EXPECT_EQ(fault.fault.kind, Fault::Kind::Status);
  EXPECT_EQ(fault.fault.code, 0x34);
  EXPECT_EQ(fault.fault.stage, 1);
  EXPECT_EQ(fault.fault.status, 9);
  EXPECT_EQ(fault.fault.count, 0u);
  // The code may be written in decimal; 2500 is the busy time in milliseconds.
  auto busy = parsed("fault busy 17 2500");
  EXPECT_EQ(busy.fault.kind, Fault::Kind::Busy);
  EXPECT_EQ(busy.fault.busy_ms, 2500u);
  EXPECT_EQ(parsed("fault clear").verb, V::ClearFaults);
  auto cut = parsed("fault cut 0x4F:1 2");
  EXPECT_EQ(cut.fault.kind, Fault::Kind::Cut);
  EXPECT_EQ(cut.fault.stage, 1);
  EXPECT_EQ(cut.fault.count, 2u);
  auto unplug = parsed("fault unplug 0x35");
  EXPECT_EQ(unplug.fault.kind, Fault::Kind::Unplug);
  EXPECT_EQ(unplug.fault.code, 0x35);
  // A count left out for unplug becomes 1.
  EXPECT_EQ(unplug.fault.count, 1u);
}

TEST(ControlProtocol, FormattedCommandsParseBack) {
  for (const char* line :
       {"press 7", "press 7 2", "press-fake", "lift", "auto 9", "auto off", "unplug", "plug", "status", "stop",
        "fault clear", "fault status 0x34 2 1", "fault echo 0x10:0 3", "fault noreply 0x33 1", "fault fail 0x66:1 0",
        "fault busy 0x23 100", "fault cut 0x4F:1 0", "fault unplug 0x35:0"}) {
    auto command = parsed(line);
    // Alternative 0 is a ControlCommand and alternative 1 a refusal message. Formatted output must
    // parse without refusal.
    EXPECT_EQ(parse_control_line(format_control_line(command)).index(), 0u) << line;
    // After one round, format and parse reach a fixed point: formatting the re-parsed command
    // gives the same text.
    EXPECT_EQ(format_control_line(parsed(format_control_line(command))), format_control_line(command)) << line;
  }
}

TEST(ControlProtocol, SaysWhatItRefused) {
  // The messages are compared exactly, so changing any wording in the parser breaks this test.
  const std::pair<const char*, const char*> refusals[] = {
      {"", "empty command"},
      {"jump", "unknown command 'jump'"},
      {"press", "press needs FINGER [PRESS]"},
      {"press 1 2 3", "press needs FINGER [PRESS]"},
      {"press -1", "finger '-1' is not 0..4294967295"},
      {"press 4294967296", "finger '4294967296' is not 0..4294967295"},
      {"lift now", "lift takes no arguments"},
      {"auto", "auto needs FINGER or off"},
      {"fault", "fault needs a kind: status, echo, noreply, fail, busy, cut, unplug or clear"},
      {"fault explode 1", "unknown fault kind 'explode'"},
      {"fault status 0x134 2", "command code '0x134' is not a byte"},
      {"fault status 0x34:x 2", "stage 'x' is not a byte"},
      {"fault status 0x34", "fault status needs the status to answer"},
      {"fault echo 0x34 1 2", "too many arguments for fault echo"},
      {"fault busy 0x34", "fault busy needs the time in milliseconds and nothing more"},
      {"fault clear 1", "fault clear takes no arguments"},
      {"fault unplug 0x35 2", "fault unplug takes only the command code"},
      {"press 1\t2", "only printable ASCII is accepted"},
  };
  for (auto [line, why] : refusals) {
    auto result = parse_control_line(line);
    // ASSERT, because std::get below would throw if the line had been accepted.
    ASSERT_EQ(result.index(), 1u) << line;
    EXPECT_EQ(std::get<std::string>(result), why) << line;
  }
}

}  // namespace
}  // namespace dactyl::sim
