#include "station/core/config_utility.h"

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"
#include "station/core/device_state.h"
#include "station/core/settings_form.h"
#include "station/core/text.h"
#include "station/core/ui_text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string_view>
#include <type_traits>
#include <vector>

namespace dactyl::station {
namespace {

constexpr int kFwFilterChars = kFwFilterMaxChars;  // the field holds 256 with the terminator

char AsciiLower(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// Case-insensitive for ASCII letters only, as the C locale compares.
bool KeyMatches(std::string_view key, const char* name) {
  const std::size_t length = std::strlen(name);
  if (key.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c > 0x7F || AsciiLower(c) != AsciiLower(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// A base-10 signed conversion: leading white space skipped, an optional sign,
// digits up to the first non-digit, none gives 0; out-of-range values stop at
// the 32-bit limits on every platform.
std::int32_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, kLimit - 1));
}

bool IsLineBreaking(unsigned value) { return value == 0x0A || value == 0x0D || value == 0x1A; }

// One character of a written line (a UTF-16 code unit of the field): a byte
// that, once scrambled, cannot end or cut the line. Characters the file cannot
// hold are written as "?".
char StorableChar(wchar_t c, std::uint8_t scramble) {
  const auto value = static_cast<unsigned>(c);
  // A line feed would end the line before the scrambling does.
  if (value > 0xFF || value == 0x0A || IsLineBreaking(value ^ scramble)) return '?';
  return static_cast<char>(value);
}

std::string XorBeforeLineFeed(const std::string& line, std::uint8_t scramble) {
  std::string out = line;
  for (char& c : out) {
    if (c == '\n') break;
    c = static_cast<char>(static_cast<unsigned char>(c) ^ scramble);
  }
  return out;
}

// The field from UTF-16 code units (or Latin-1 bytes widened), at most
// kFwFilterChars kept.
template <typename Units>
void SetFwFilterUnits(ConfigRecord& record, const Units& units) {
  const std::size_t kept = std::min<std::size_t>(units.size(), kFwFilterChars);
  for (std::size_t i = 0; i < kept; ++i) {
    record.FW_FILTER[i] = static_cast<wchar_t>(static_cast<std::make_unsigned_t<typename Units::value_type>>(units[i]));
  }
  for (std::size_t i = kept; i < 256; ++i) record.FW_FILTER[i] = 0;
}

}  // namespace

bool operator==(const ConfigRecord& a, const ConfigRecord& b) {
  for (const SettingRow& row : SettingRows()) {
    if (row.field != nullptr && a.*(row.field) != b.*(row.field)) return false;
  }
  return std::wcsncmp(a.FW_FILTER, b.FW_FILTER, 256) == 0;
}

std::string FwFilterText(const ConfigRecord& record) {
  std::u16string units;
  for (int i = 0; i < kFwFilterChars && record.FW_FILTER[i] != 0; ++i) {
    units += static_cast<char16_t>(record.FW_FILTER[i]);
  }
  return Utf16ToUtf8(units);
}

void SetFwFilter(ConfigRecord& record, const std::string& text) { SetFwFilterUnits(record, Utf8ToUtf16(text)); }

const char* ConfigKeyName(int id) {
  const SettingRow* row = SettingRowOf(static_cast<ConfigKey>(id));
  return row == nullptr ? "" : row->name;
}

std::uint8_t WriteScrambleByte(std::uint16_t word) {
  return static_cast<std::uint8_t>((word != 0 ? word : kDefaultScrambleWord) >> 8);
}

std::uint8_t ReadScrambleByte(std::uint16_t word) {
  return word != 0 ? static_cast<std::uint8_t>(word >> 8) : kDefaultScrambleByte;
}

std::string ScrambleLine(const std::string& line, std::uint16_t word) {
  return XorBeforeLineFeed(line, WriteScrambleByte(word));
}

std::string UnscrambleLine(const std::string& line, std::uint16_t word) {
  return XorBeforeLineFeed(line, ReadScrambleByte(word));
}

std::string ConfigFileName() { return "Config.dat"; }

int CConfigUtility::LoadConfig(ConfigRecord* record, const std::string& fileName, const std::string& directory,
                               std::uint16_t word, FileReadStatus* status, std::string* why) {
  FileReadResult read = ReadRegularFile(JoinPath(directory, fileName), kConfigFileLimit);
  if (status != nullptr) *status = read.status;
  if (why != nullptr) *why = read.reason;
  if (read.status != FileReadStatus::Read) return 0;
  const std::string content = std::move(read.bytes);

  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t feed = content.find('\n', from);
    lines.push_back(content.substr(from, feed == std::string::npos ? std::string::npos : feed - from));
    if (feed == std::string::npos) break;
    from = feed + 1;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string bytes = lines[n];
    if (n == lines.size() - 1 && bytes.empty()) break;             // the file ended with its line feed
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();  // the CR of CR LF
    const std::string line = UnscrambleLine(bytes, word);

    const std::size_t colon = line.find(':');
    const std::string_view key = std::string_view(line).substr(0, colon);
    const std::string_view value =
        colon == std::string::npos ? std::string_view() : std::string_view(line).substr(colon + 1);
    // The key names differ from each other: the first match is the only one.
    const SettingRow* match = nullptr;
    for (const SettingRow& candidate : SettingRows()) {
      if (KeyMatches(key, candidate.name)) {
        match = &candidate;
        break;
      }
    }
    if (match == nullptr || value.empty()) continue;
    if (match->field == nullptr) {
      SetFwFilterUnits(*record, value);  // one character a byte, as the file holds it
    } else {
      (*record).*(match->field) = ParseInteger(value);
    }
  }
  return 1;
}

bool CConfigUtility::SaveConfig(const ConfigRecord* record, const std::string& fileName, const std::string& directory,
                                std::uint16_t word) {
  const std::uint8_t scramble = WriteScrambleByte(word);
  std::string content;
  for (int id = 0; id < kConfigKeyCount; ++id) {
    const SettingRow& row = *SettingRowOf(static_cast<ConfigKey>(id));
    std::string plain = std::string(row.name) + ':';
    if (row.field == nullptr) {
      for (int i = 0; i < kFwFilterChars && record->FW_FILTER[i] != 0; ++i)
        plain += StorableChar(record->FW_FILTER[i], scramble);
    } else {
      plain += std::to_string((*record).*(row.field));
    }
    const std::string scrambled = ScrambleLine(plain + '\n', word);
    content += scrambled.substr(0, scrambled.size() - 1);
    content += "\r\n";
  }

  return WriteFileAtomically(JoinPath(directory, fileName), content, "Config.dat");
}

int LoadConfigOrWriteDefaults(ConfigRecord& record, const std::string& directory) {
  // Saves that were cut short (the process killed in the middle) left their
  // temporary files here.
  RemoveStaleTemporaryFiles(directory);
  FileReadStatus status = FileReadStatus::Missing;
  std::string why;
  const int opened =
      CConfigUtility::LoadConfig(&record, ConfigFileName(), directory, CONFIG_SCRAMBLE_WORD, &status, &why);
  if (opened == 0) {
    record.IMAGE_VIEWER_ENABLE = 0;
    record.VERIFY_ENABLE = 0;
    record.IDENTIFY_ENABLE = 0;
    record.CAPTURE_IMAGE_ONLY_ENABLE = 0;
    SetFwFilter(record, "KS");
    if (status == FileReadStatus::Missing) {
      SaveStationConfig(record, directory);
    } else {
      // A file that is there but cannot be read may still hold the
      // operator's settings: it is left as it is.
      Warn("Config.dat at " + JoinPath(directory, ConfigFileName()) + " cannot be read (" + why +
           "): the default settings are used for this run; the file is left as it is");
    }
  }
  return opened;
}

bool SaveStationConfig(const ConfigRecord& record, const std::string& directory) {
  return CConfigUtility::SaveConfig(&record, ConfigFileName(), directory, CONFIG_SCRAMBLE_WORD);
}

ConfigRecord PreparedVirtualConfig() {
  ConfigRecord record;
  record.IMAGE_VIEWER_ENABLE = 1;
  record.VERIFY_ENABLE = 1;
  record.IDENTIFY_ENABLE = 1;
  record.ENROLL_ENABLE = 1;
  record.REMOVE_ENABLE = 1;
  record.SHOW_APP_NAME = 1;
  SetFwFilter(record, "KS");
  record.SOLUTION_SEL = static_cast<int>(Solution::KestKestMsc);
  record.ENROLL_FINGER_NUMBER = 5;
  record.ENROLL_TIMES = 8;
  record.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  return record;
}

}  // namespace dactyl::station
