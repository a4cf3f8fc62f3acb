/*
 * Supplies the keys for one secure vendor code exchange. With the environment variable unset or
 * empty, LoadSecureKeys uses the defaults. Otherwise it reads the named file, capped at
 * kMaxKeyFileBytes, and passes the text to ParseSecureKeys. ParseSecureKeys reads `name = hex`
 * lines into the four SecureKeys fields and stops at the first error, which it reports with its
 * line number. LoadSecureKeys turns such an error into one log line and a false result. The file
 * text and the parsed copy of the keys are zeroed once they have been used.
 */
#include "maintenance/secure_keys.h"

#include <array>
#include <cstdlib>

#include "platform/os_services.h"
#include "protocol/text.h"
#include "transport/polled_exchange.h"

namespace dactyl::link {

using protocol::SecureKeys, protocol::kDefaultSecureKeys, protocol::path_from_utf8, protocol::secure_zero;

namespace {

constexpr std::string_view kLogName = "SecureVendorCodeKeys";

// Strips spaces, tabs and carriage returns, so CRLF line endings parse like LF. A line of only
// these characters becomes empty.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Returns -1 for any character that is not a hex digit, upper or lower case.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 2 × bytes.size() hex digits, first byte first.
bool parse_hex(std::string_view text, std::uint8_t* bytes, std::size_t count) {
  // The length is checked first, so every index in the loop is in range. A count of 1 needs
  // exactly 2 digits: "0A" gives 0x0A, while "A" or "00A" is refused.
  if (text.size() != 2 * count) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const int high = hex_digit(text[2 * i]);
    const int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return true;
}

}  // namespace

KeyFileResult ParseSecureKeys(std::string_view text) {
  // Parsed key bytes are wiped on every way out; only the result keeps a copy.
  struct WipedKeys {
    SecureKeys value{};
    ~WipedKeys() { secure_zero(&value, sizeof value); }
  } wiped;
  SecureKeys& keys = wiped.value;
  struct Field {
    std::string_view name;
    std::uint8_t* bytes;
    std::size_t count;
    bool seen = false;
  };
  // The seeds are one byte each. The key lengths come from the SecureKeys arrays, so the digit
  // counts follow their sizes.
  std::array<Field, 4> fields{{{"challenge_seed", &keys.challenge_seed, 1},
                               {"response_seed", &keys.response_seed, 1},
                               {"challenge_key", keys.challenge_key.data(), keys.challenge_key.size()},
                               {"response_key", keys.response_key.data(), keys.response_key.size()}}};
  KeyFileResult result;
  int line_number = 0;
  // The text is split on '\n', and a last line without a newline is still read. line_number also
  // counts blank and comment lines, so error messages point at lines in the file.
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // A comment must start the line. A trailing `# ...` after a value makes the hex parse fail.
    if (line.empty() || line.front() == '#') continue;

    const std::string where = "line " + std::to_string(line_number) + ": ";
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      result.error = where + "expected name = hex";
      return result;
    }
    const std::string_view name = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    Field* field = nullptr;
    for (auto& f : fields)
      if (f.name == name) field = &f;
    if (field == nullptr) {
      // The echoed name is cut to 32 characters to keep the message bounded.
      result.error = where + "unknown key '" + std::string(name.substr(0, 32)) + "'";
      return result;
    }
    if (field->seen) {
      result.error = where + std::string(name) + " given twice";
      return result;
    }
    // A failed parse may leave the field partly written, but the result is then returned without
    // keys, and `wiped` zeroes the bytes.
    if (!parse_hex(value, field->bytes, field->count)) {
      result.error = where + std::string(name) + " needs " + std::to_string(2 * field->count) + " hex digits";
      return result;
    }
    field->seen = true;
  }
  // All four names must appear, in any order; the first one missing is reported.
  for (const auto& f : fields) {
    if (!f.seen) {
      result.error = std::string(f.name) + " missing";
      return result;
    }
  }
  result.keys = keys;
  return result;
}

bool LoadSecureKeys(SecureKeys& keys) {
  // An unset or empty variable selects kDefaultSecureKeys and counts as success.
  const char* path = std::getenv(kSecureKeysVariable);
  if (path == nullptr || *path == '\0') {
    keys = kDefaultSecureKeys;
    return true;
  }
  try {
    // A regular file of a sane size only, opened without blocking: a FIFO or
    // a device named by the variable must not make the exchange wait for ever.
    std::string why;
    std::optional<platform::SmallFile> file =
        platform::read_regular_file_head(path_from_utf8(path), kMaxKeyFileBytes, &why);
    if (!file) {
      // Gives either "the key file is not a regular file" or the reader's reason followed by "the
      // key file".
      const std::string problem = why == "not a regular file" ? "the key file is " + why : why + " the key file";
      log_failure(kLogName, std::string(path) + ": " + problem);
      return false;
    }
    std::string text = std::move(file->bytes);
    // `whole` is false when the file is longer than the cap. The partial text is zeroed before the
    // failure is logged.
    if (!file->whole) {
      secure_zero(text.data(), text.size());
      log_failure(kLogName, std::string(path) + ": key file longer than 4096 bytes");
      return false;
    }
    KeyFileResult parsed = ParseSecureKeys(text);
    secure_zero(text.data(), text.size());
    if (!parsed.keys) {
      log_failure(kLogName, std::string(path) + ": " + parsed.error);
      return false;
    }
    keys = *parsed.keys;
    // The copy inside the optional is zeroed once `keys` holds the values.
    secure_zero(&*parsed.keys, sizeof(SecureKeys));
    return true;
  } catch (...) {
    return false;  // out of memory: fail the exchange, never the host
  }
}

}  // namespace dactyl::link
