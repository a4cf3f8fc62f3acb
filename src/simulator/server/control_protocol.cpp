/*
 * Turns control lines into ControlCommand values and back, and builds the ok and error reply
 * lines. parse_control_line checks length and printable ASCII, splits on spaces, then dispatches
 * on the first word; fault lines go to parse_fault. Each refusal is returned as the string
 * alternative of the variant rather than thrown, so the channel can send it back as an error line.
 * format_control_line writes a command in the same grammar, spelling out values such as the count
 * that the parser would otherwise default.
 */
#include "simulator/server/control_protocol.h"

#include <charconv>
#include <vector>

namespace dactyl::sim {

namespace {

// Splits on space characters only; runs of spaces and leading or trailing spaces yield no empty
// words, so "  press   3 " gives press and 3. Tabs never reach here because control characters are
// refused first.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole text must be the number: "0x" alone stays base 10 and fails at the x, "12a" fails
// because parsing stops before the a, and a value above max, such as 256 for a byte, is refused.
std::optional<std::uint64_t> number(std::string_view text, std::uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

using Result = std::variant<ControlCommand, std::string>;

Result refuse(std::string why) { return why; }

// Parses the words after "fault": w[1] is the kind, w[2] the target CODE or CODE:STAGE, each a
// byte. Then status takes a status byte and an optional count, busy exactly a millisecond value,
// unplug nothing more, and the other kinds an optional count. Fields not given keep Fault's own
// defaults.
Result parse_fault(const std::vector<std::string_view>& w) {
  if (w.size() < 2) return refuse("fault needs a kind: status, echo, noreply, fail, busy, cut, unplug or clear");
  ControlCommand c;
  c.verb = ControlCommand::Verb::AddFault;
  const auto kind = w[1];
  if (kind == "clear") {
    if (w.size() != 2) return refuse("fault clear takes no arguments");
    c.verb = ControlCommand::Verb::ClearFaults;
    return c;
  }
  if (kind == "status") c.fault.kind = Fault::Kind::Status;
  else if (kind == "echo") c.fault.kind = Fault::Kind::WrongEcho;
  else if (kind == "noreply") c.fault.kind = Fault::Kind::NoReply;
  else if (kind == "fail") c.fault.kind = Fault::Kind::Fail;
  else if (kind == "busy") c.fault.kind = Fault::Kind::Busy;
  else if (kind == "cut") c.fault.kind = Fault::Kind::Cut;
  else if (kind == "unplug") c.fault.kind = Fault::Kind::Unplug;
  else return refuse("unknown fault kind '" + std::string(kind) + "'");

  if (w.size() < 3) return refuse("fault " + std::string(kind) + " needs a command code");
  auto target = w[2];
  // Without a colon, find gives npos and substr(0, npos) is the whole word, so "0x2f" is a code
  // with no stage while "0x2f:3" also sets stage 3.
  const auto colon = target.find(':');
  auto code = number(target.substr(0, colon), 0xFF);
  if (!code) return refuse("command code '" + std::string(target.substr(0, colon)) + "' is not a byte");
  c.fault.code = static_cast<std::uint8_t>(*code);
  if (colon != std::string_view::npos) {
    auto stage = number(target.substr(colon + 1), 0xFF);
    if (!stage) return refuse("stage '" + std::string(target.substr(colon + 1)) + "' is not a byte");
    c.fault.stage = static_cast<std::uint8_t>(*stage);
  }

  // Index where the optional count would sit: 3 normally, 4 after a status byte, so "fault status
  // 0x10 0x02 5" reads count 5 from w[4].
  std::size_t next = 3;
  if (c.fault.kind == Fault::Kind::Status) {
    if (w.size() < 4) return refuse("fault status needs the status to answer");
    auto status = number(w[3], 0xFF);
    if (!status) return refuse("status '" + std::string(w[3]) + "' is not a byte");
    c.fault.status = static_cast<std::uint8_t>(*status);
    next = 4;
  }
  if (c.fault.kind == Fault::Kind::Busy) {
    if (w.size() != 4) return refuse("fault busy needs the time in milliseconds and nothing more");
    auto ms = number(w[3], 3'600'000);
    if (!ms) return refuse("busy time '" + std::string(w[3]) + "' is not 0..3600000 ms");
    c.fault.busy_ms = static_cast<std::uint32_t>(*ms);
    return c;
  }
  if (c.fault.kind == Fault::Kind::Unplug) {
    if (w.size() != 3) return refuse("fault unplug takes only the command code");
    return c;
  }
  // At most one word may follow the fixed arguments.
  if (w.size() > next + 1) return refuse("too many arguments for fault " + std::string(kind));
  if (w.size() == next + 1) {
    auto count = number(w[next], 1'000'000);
    if (!count) return refuse("count '" + std::string(w[next]) + "' is not 0..1000000");
    c.fault.count = static_cast<std::uint32_t>(*count);
  }
  return c;
}

}  // namespace

std::variant<ControlCommand, std::string> parse_control_line(std::string_view line) {
  // Checked here too, so the limit holds for every caller of the parser, not only the channel's
  // line reader.
  if (line.size() > kMaxControlLine) return refuse("line longer than " + std::to_string(kMaxControlLine));
  // Bytes outside 0x20..0x7E are refused, which also excludes tabs and line endings, leaving space
  // as the only separator words() must handle.
  for (char ch : line)
    if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
      return refuse("only printable ASCII is accepted");
  const auto w = words(line);
  if (w.empty()) return refuse("empty command");
  ControlCommand c;
  const auto verb = w[0];
  // Shared by the verbs that take no arguments: refuses extra words, otherwise returns c with only
  // the verb set.
  auto no_arguments = [&](ControlCommand::Verb v) -> Result {
    if (w.size() != 1) return refuse(std::string(verb) + " takes no arguments");
    c.verb = v;
    return c;
  };
  if (verb == "press") {
    if (w.size() < 2 || w.size() > 3) return refuse("press needs FINGER [PRESS]");
    auto finger = number(w[1], 0xFFFFFFFF);
    if (!finger) return refuse("finger '" + std::string(w[1]) + "' is not 0..4294967295");
    c.verb = ControlCommand::Verb::Press;
    c.finger = static_cast<std::uint32_t>(*finger);
    // A third word selects a specific impression; without it press_index stays empty.
    if (w.size() == 3) {
      auto press = number(w[2], 0xFFFFFFFF);
      if (!press) return refuse("press index '" + std::string(w[2]) + "' is not 0..4294967295");
      c.press_index = static_cast<std::uint32_t>(*press);
    }
    return c;
  }
  if (verb == "auto") {
    if (w.size() != 2) return refuse("auto needs FINGER or off");
    // "off" is tested before the number parse, since it would fail as a number.
    if (w[1] == "off") {
      c.verb = ControlCommand::Verb::AutoOff;
      return c;
    }
    auto finger = number(w[1], 0xFFFFFFFF);
    if (!finger) return refuse("finger '" + std::string(w[1]) + "' is not 0..4294967295");
    c.verb = ControlCommand::Verb::Auto;
    c.finger = static_cast<std::uint32_t>(*finger);
    return c;
  }
  if (verb == "fault") return parse_fault(w);
  if (verb == "press-fake") return no_arguments(ControlCommand::Verb::PressFake);
  if (verb == "lift") return no_arguments(ControlCommand::Verb::Lift);
  if (verb == "unplug") return no_arguments(ControlCommand::Verb::Unplug);
  if (verb == "plug") return no_arguments(ControlCommand::Verb::Plug);
  if (verb == "status") return no_arguments(ControlCommand::Verb::Status);
  if (verb == "stop") return no_arguments(ControlCommand::Verb::Stop);
  return refuse("unknown command '" + std::string(verb) + "'");
}

std::string format_control_line(const ControlCommand& c) {
  using V = ControlCommand::Verb;
  switch (c.verb) {
    case V::Press:
      // The press index is written only when set, so the line parses back to the same command.
      return "press " + std::to_string(c.finger) + (c.press_index ? " " + std::to_string(*c.press_index) : "");
    case V::PressFake: return "press-fake";
    case V::Lift: return "lift";
    case V::Auto: return "auto " + std::to_string(c.finger);
    case V::AutoOff: return "auto off";
    case V::Unplug: return "unplug";
    case V::Plug: return "plug";
    case V::ClearFaults: return "fault clear";
    case V::Status: return "status";
    case V::Stop: return "stop";
    // AddFault is handled by the fault formatting below.
    case V::AddFault: break;
  }
  const auto& f = c.fault;
  // The code goes through hex_byte and the stage is written in decimal; number() on the parsing
  // side reads decimal and 0x-hex alike.
  std::string target = hex_byte(f.code) + (f.stage ? ":" + std::to_string(*f.stage) : "");
  switch (f.kind) {
    case Fault::Kind::Status:
      // The count is always written, even a default one, so the line does not depend on the
      // parser's default.
      return "fault status " + target + " " + std::to_string(f.status) + " " + std::to_string(f.count);
    case Fault::Kind::WrongEcho: return "fault echo " + target + " " + std::to_string(f.count);
    case Fault::Kind::NoReply: return "fault noreply " + target + " " + std::to_string(f.count);
    case Fault::Kind::Fail: return "fault fail " + target + " " + std::to_string(f.count);
    case Fault::Kind::Busy: return "fault busy " + target + " " + std::to_string(f.busy_ms);
    case Fault::Kind::Cut: return "fault cut " + target + " " + std::to_string(f.count);
    case Fault::Kind::Unplug: return "fault unplug " + target;
  }
  // Reached only if f.kind holds a value outside the listed kinds; the result is then a plain
  // status line.
  return "status";
}

std::string ok_line(std::string_view text) { return text.empty() ? "ok" : "ok " + std::string(text); }
std::string error_line(std::string_view why) { return "error: " + std::string(why); }
// Matches "ok" alone or "ok " followed by text, so a line such as "okay" is not taken as success.
bool is_ok_line(std::string_view line) { return line == "ok" || line.starts_with("ok "); }

}  // namespace dactyl::sim
