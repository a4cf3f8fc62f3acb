// `dactyl readers` and `dactyl info`.
#include <array>
#include <cstdio>
#include <vector>

#include "subcommands.h"
#include "dactyllink/dactyllink.h"
#include "reader.h"

namespace dactyl::cli {

// Lists every reader path, one indented line each, and returns kExitNoReader rather than kExitOk
// when none is found, so the empty case shows in the exit code.
int run_readers(const Output& out) {
  const auto readers = list_readers();
  std::string text = readers.empty() ? "no reader found: plug in the reader or start a virtual one with --virtual"
                                     : std::to_string(readers.size()) + " reader(s):";
  for (const auto& path : readers) text += "\n  " + path;
  out.result(text, {{"readers", readers}});
  return readers.empty() ? kExitNoReader : kExitOk;
}

namespace {

// Asks for at most 63 bytes into a zero-filled 64-byte buffer, so the last byte stays 0 as long as
// the card writes no more than asked. A failed read gives an empty string, which run_info reports
// as unread.
std::string firmware_text() {
  std::array<unsigned char, 64> text{};
  if (GetFirmwareVersion(0, static_cast<int>(text.size()) - 1, text.data()) != DL_CODE_OK) return {};
  std::string result;
  for (unsigned char c : text) {
    if (c == 0) break;
    // Unprintable bytes are kept as placeholders rather than dropped, so 'V', '1', 0x01 becomes
    // "V1?".
    result += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return result;
}

}  // namespace

// Each item is read independently. A failure stores null in the JSON and adds a phrase to
// `unread`, so one missing answer does not hide the others.
int run_info(const Output& out) {
  nlohmann::json info;
  std::string text;
  std::vector<std::string> unread;  // what the reader did not tell

  const std::string firmware = firmware_text();
  info["firmware"] = firmware.empty() ? nlohmann::json(nullptr) : nlohmann::json(firmware);
  text += "firmware:        " + (firmware.empty() ? std::string("(could not be read)") : firmware) + "\n";
  if (firmware.empty()) unread.push_back("the firmware version");

  int width = 0, height = 0;
  unsigned char depth = 1;
  if (QuerySizeEx(&width, &height, &depth) == DL_CODE_OK) {
    // `depth` counts bytes per pixel, so both outputs report it as 8 or 16 bits.
    info["sensor"] = {{"width", width}, {"height", height}, {"bits_per_pixel", depth * 8}};
    text += "sensor:          " + std::to_string(width) + " x " + std::to_string(height) + ", " +
            std::to_string(depth * 8) + "-bit pixels\n";
  } else {
    info["sensor"] = nullptr;
    text += "sensor:          (size could not be read)\n";
    unread.push_back("the sensor size");
  }

  unsigned char capacity = 0;
  const bool capacity_known = max_enroll_per_finger(&capacity) == DL_CODE_OK;
  if (capacity_known) {
    info["capacity_per_finger"] = capacity;
    text += "capacity:        " + std::to_string(capacity) + " templates per finger\n";
  } else {
    info["capacity_per_finger"] = nullptr;
    text += "capacity:        (could not be read)\n";
    unread.push_back("the capacity per finger");
  }

  nlohmann::json slots = nlohmann::json::array();
  std::string unread_slots;
  std::vector<std::string> impossible;  // counts no card can hold
  text += "templates:      ";
  // A reader that did not answer for one slot is not asked for the others:
  // one that stopped answering (busy until the deadline) ends the command once.
  bool answering = true;
  // Only slots 1 to 5 are queried.
  for (unsigned char finger = 1; finger <= 5; ++finger) {
    int amount = 0;
    // Once a query fails, `answering` stays false for the rest of the loop. If slot 2 fails, slots
    // 3 to 5 show "?" without being asked, and the message names "2, 3, 4, 5".
    const bool ok = answering && QueryEnrollAmount(finger, &amount) == DL_CODE_OK;
    answering = ok;
    slots.push_back(ok ? nlohmann::json(amount) : nlohmann::json(nullptr));
    text += " " + std::to_string(finger) + ":" + (ok ? std::to_string(amount) : std::string("?"));
    if (!ok) unread_slots += (unread_slots.empty() ? "" : ", ") + std::to_string(finger);
    if (ok && amount < 0)
      impossible.push_back(std::to_string(amount) + " templates of finger " + std::to_string(finger));
    else if (ok && capacity_known && amount > capacity)
      impossible.push_back(std::to_string(amount) + " templates of finger " + std::to_string(finger) +
                           ", more than the " + std::to_string(capacity) + " it holds per finger");
  }
  info["templates"] = slots;
  text += "\n";
  if (!unread_slots.empty()) unread.push_back("the templates of finger " + unread_slots);

  unsigned char issued = 0;
  if (CheckCardIssued(&issued) == DL_CODE_OK) {
    // Only the value 1 counts as issued; any other value reads as "no".
    info["issued"] = issued == 1;
    text += std::string("card issued:     ") + (issued == 1 ? "yes" : "no") + "\n";
  } else {
    info["issued"] = nullptr;
    text += "card issued:     (could not be read)\n";
    unread.push_back("whether the card is issued");
  }

  std::array<unsigned char, 62> product{};
  if (ProductInfoOperation(0, static_cast<std::uint16_t>(product.size()), product.data()) == DL_CODE_OK) {
    // The first two bytes form the code low byte first, so bytes 0x34, 0x12 give 0x1234.
    const int code = product[0] | product[1] << 8;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04X", code);
    info["customer_code"] = code;
    text += std::string("customer code:   ") + hex;
  } else {
    info["customer_code"] = nullptr;
    text += "customer code:   (product information could not be read)";
    unread.push_back("the product information");
  }
  // Everything that was read is printed before the exit status is chosen, so a failing run still
  // shows its partial results.
  out.result(text, info);
  auto listed = [](const std::vector<std::string>& items) {
    std::string what;
    for (std::size_t i = 0; i < items.size(); ++i)
      what += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return what;
  };
  // An unread item wins over an impossible count, so the command returns a card failure even when
  // both are present.
  if (!unread.empty()) return card_failure(out, "the reader did not report " + listed(unread));
  if (!impossible.empty())
    return out.error(kExitRefused, "the card reported an impossible count: " + listed(impossible));
  return kExitOk;
}

}  // namespace dactyl::cli
