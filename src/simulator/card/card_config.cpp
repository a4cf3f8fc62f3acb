/*
 * Checks, derives and converts the reader's build settings. validate() tests the geometry, pixel
 * depth, firmware text length and every effective defect, and effective_defects() falls back to
 * default_defects() when no list was given. parse_defects() and format_defects() convert a defect
 * list to and from the "row,column[,value];..." text, and format_defects() always writes the
 * value, so its output parses back to the same list.
 */
#include "simulator/card/card_config.h"

#include <algorithm>
#include <charconv>

namespace dactyl::sim {

namespace {

// Keeps a defect off the outer two rows and columns. For a 160 x 160 sensor, rows and columns
// 2..157 pass.
bool inside_border(const CardConfig& config, const Defect& d) {
  return d.row >= 2 && d.column >= 2 && d.row <= config.height - 3 && d.column <= config.width - 3;
}

// A defect must read as one to the host: below 30 or above 180.
bool out_of_range(std::uint16_t value) { return value < 30 || value > 180; }

// The whole text must be a number: from_chars fails on an empty string or a leading '+', and
// trailing characters such as "12x" are rejected by the end check. A '-' parses, and the caller's
// range check turns it away.
std::optional<long> parse_number(std::string_view text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty text gives no parts at all, but a trailing or doubled separator gives an empty part, so
// "1,2;" splits into "1,2" and "", and the empty item then fails to parse.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  if (text.empty()) return parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

}  // namespace

std::vector<Defect> CardConfig::effective_defects() const {
  return defects ? *defects : default_defects(width, height, bytes_per_pixel);
}

int CardConfig::templates_per_slot() const {
  // Only the first 31 bytes count, cut again at the first zero byte. find() returning npos keeps
  // the whole text, so "...-56SH" (22 characters) yields 16.
  std::string_view text(firmware_text);
  text = text.substr(0, std::min<std::size_t>(text.size(), 31));
  text = text.substr(0, text.find('\0'));
  return text.find("56SH") != std::string_view::npos ? 16 : 8;
}

bool CardConfig::set_templates_per_slot(int templates) {
  if (templates != 8 && templates != 16) return false;
  // Overwrites any custom firmware text with one of the two built-in texts.
  firmware_text = templates == 16 ? kLargeCapacityFirmwareText : kDefaultFirmwareText;
  return true;
}

std::string CardConfig::validate() const {
  if (width < 1 || width > kMaxSensorSide || height < 1 || height > kMaxSensorSide)
    return "width and height must be 1..255";
  if (bytes_per_pixel != 1 && bytes_per_pixel != 2) return "pixel depth must be 8 or 16 bits";
  if (firmware_text.size() > 128) return "the firmware text holds at most 128 characters";
  for (const auto& d : effective_defects()) {
    if (!inside_border(*this, d))
      return "defect at row " + std::to_string(d.row) + ", column " + std::to_string(d.column) +
             " lies in the two-pixel border or outside the sensor";
    // A hot value must also fit the pixel depth: 200 passes at 16 bits but fails at 8 bits, where
    // max_pixel() is 255.
    if (!out_of_range(d.value) || d.value > max_pixel())
      return "defect value " + std::to_string(d.value) + " must be below 30 or above 180 and at most " +
             std::to_string(max_pixel());
  }
  return {};
}

std::vector<Defect> default_defects(int width, int height, int bytes_per_pixel) {
  // For 160 x 160 at 16 bits this yields (40,40,0), (80,53,4095), (80,54,4095), (120,106,12) and
  // (53,120,4095). The dead values 0 and 12 and the hot value are all outside 30..180, so the list
  // passes validate().
  const std::uint16_t hot = bytes_per_pixel == 2 ? 4095 : 255;
  const Defect wanted[] = {
      {height / 4, width / 4, 0},         {height / 2, width / 3, hot},
      {height / 2, width / 3 + 1, hot},   {(3 * height) / 4, (2 * width) / 3, 12},
      {height / 3, (3 * width) / 4, hot},
  };
  CardConfig probe;
  probe.width = width;
  probe.height = height;
  std::vector<Defect> defects;
  // On small sensors, positions that land in the border are dropped. At 4 x 4 every position fails
  // inside_border(), so the list is empty.
  for (const auto& d : wanted)
    if (inside_border(probe, d)) defects.push_back(d);
  return defects;
}

std::optional<std::vector<Defect>> parse_defects(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<std::vector<Defect>> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  std::vector<Defect> defects;
  if (text == "none") return defects;
  for (auto item : split(text, ';')) {
    auto parts = split(item, ',');
    std::vector<long> fields;
    for (auto part : parts) {
      auto number = parse_number(part);
      // A bad field stops the loop early, and the size comparison below then reports the whole
      // item. Row and column are bounded only by 65535 here; validate() checks them against the
      // sensor.
      if (!number || *number < 0 || *number > 65535) break;
      fields.push_back(*number);
    }
    if (fields.size() != parts.size() || fields.size() < 2 || fields.size() > 3)
      return fail("defect '" + std::string(item) + "' is not row,column[,value]");
    defects.push_back({static_cast<int>(fields[0]), static_cast<int>(fields[1]),
                       static_cast<std::uint16_t>(fields.size() == 3 ? fields[2] : 0)});
  }
  // Empty input and "" are rejected here, so a sensor without defects has to say "none".
  if (defects.empty()) return fail("no defects given; write \"none\" for a sensor without defects");
  return defects;
}

std::string format_defects(const std::vector<Defect>& defects) {
  if (defects.empty()) return "none";
  std::string text;
  for (const auto& d : defects) {
    if (!text.empty()) text += ';';
    text += std::to_string(d.row) + ',' + std::to_string(d.column) + ',' + std::to_string(d.value);
  }
  return text;
}

}  // namespace dactyl::sim
