// Config.dat: the tool's settings, one scrambled "KEY:value" line per key.
#pragma once

#include <cstdint>
#include <string>

#include "station/core/bounded_file.h"
#include "station/core/station_paths.h"

namespace dactyl::station {

// The 17 settings, in declaration order; integers are 32-bit signed. A fresh
// record (ConfigRecord{}) is zero-filled.
struct ConfigRecord {
  std::int32_t IMAGE_VIEWER_ENABLE = 0;
  std::int32_t VERIFY_ENABLE = 0;
  std::int32_t IDENTIFY_ENABLE = 0;
  std::int32_t CAPTURE_IMAGE_ONLY_ENABLE = 0;
  std::int32_t ENROLL_ENABLE = 0;
  std::int32_t REMOVE_ENABLE = 0;
  std::int32_t DELETE_ALL_ENABLE = 0;
  wchar_t FW_FILTER[256] = {};  // terminated; passed as is to CheckDeviceConnectionWithFirmwareVer
  std::int32_t PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 0;
  std::int32_t PRODUCT_INFO_CUSTOMER_CODE = 0;
  std::int32_t SHOW_APP_NAME = 0;
  std::int32_t SOLUTION_SEL = 0;
  std::int32_t ENROLL_FINGER_NUMBER = 0;
  std::int32_t ENROLL_TIMES = 0;
  std::int32_t CONTINUE_VERIFY = 0;
  std::int32_t CONTINUE_IDENTIFY = 0;
  std::int32_t UI_LANGUAGE = 0;
};

bool operator==(const ConfigRecord& a, const ConfigRecord& b);

// The FW_FILTER field as UTF-8 text, and set from UTF-8 text (at most 255
// UTF-16 code units kept).
std::string FwFilterText(const ConfigRecord& record);
void SetFwFilter(ConfigRecord& record, const std::string& text);

// The Config.dat a virtual run starts from: the KEST reader and card, five
// finger rows of 8 steps, every column and the image view on, English.
ConfigRecord PreparedVirtualConfig();

// Key ids: the order of the lines in the file.
enum class ConfigKey : int {
  IMAGE_VIEWER_ENABLE = 0,
  VERIFY_ENABLE = 1,
  IDENTIFY_ENABLE = 2,
  ENROLL_ENABLE = 3,
  REMOVE_ENABLE = 4,
  DELETE_ALL_ENABLE = 5,
  CAPTURE_IMAGE_ONLY_ENABLE = 6,
  FW_FILTER = 7,
  PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 8,
  PRODUCT_INFO_CUSTOMER_CODE = 9,
  SHOW_APP_NAME = 10,
  SOLUTION_SEL = 11,
  ENROLL_FINGER_NUMBER = 12,
  ENROLL_TIMES = 13,
  CONTINUE_VERIFY = 14,
  CONTINUE_IDENTIFY = 15,
  UI_LANGUAGE = 16,
};
constexpr int kConfigKeyCount = 17;

// The key name of an id ("" for an unknown id).
const char* ConfigKeyName(int id);

// The word the tool passes for every read and write. Its high byte is the
// scramble byte; it lies in 0x80..0x9F, so every character the file holds
// (printable ASCII and Latin-1, tabs and the like) stays away from line feed,
// carriage return and 0x1A once scrambled.
constexpr std::uint16_t CONFIG_SCRAMBLE_WORD = 0x9D6B;
// Used when the word passed is 0: the default word for writing and the
// default byte for reading agree.
constexpr std::uint16_t kDefaultScrambleWord = 0x8E35;
constexpr std::uint8_t kDefaultScrambleByte = 0x8E;
static_assert((kDefaultScrambleWord >> 8) == kDefaultScrambleByte);
static_assert((CONFIG_SCRAMBLE_WORD >> 8) >= 0x80 && (CONFIG_SCRAMBLE_WORD >> 8) <= 0x9F);
static_assert(kDefaultScrambleByte >= 0x80 && kDefaultScrambleByte <= 0x9F);

// The byte a line is XORed with for `word` when writing or reading.
std::uint8_t WriteScrambleByte(std::uint16_t word);
std::uint8_t ReadScrambleByte(std::uint16_t word);

// A copy of `line` (one byte a character, as the file holds it) with every
// byte before its first line feed XORed with the scramble byte; the line feed
// and what follows are kept.
std::string ScrambleLine(const std::string& line, std::uint16_t word);
std::string UnscrambleLine(const std::string& line, std::uint16_t word);

// The file's name and where it lives (StationFolder()).
std::string ConfigFileName();  // "Config.dat"

class CConfigUtility {
 public:
  // 1 when the file was read (whatever its content), 0 when it could not
  // be; then the record is untouched. The path is directory/fileName. Only a
  // regular file of at most kConfigFileLimit bytes is read, never through a
  // link; `status` and `why` (when given) tell what kept it from being read.
  static int LoadConfig(ConfigRecord* record, const std::string& fileName, const std::string& directory,
                        std::uint16_t word, FileReadStatus* status = nullptr, std::string* why = nullptr);
  // Writes all 17 lines, CR LF ended, to directory/fileName. The old file is
  // replaced only once the new one is complete on disk; a failed save keeps
  // it, logs on standard error and returns false. A link (or anything but a
  // regular file) at that path is refused, never written through.
  static bool SaveConfig(const ConfigRecord* record, const std::string& fileName, const std::string& directory,
                         std::uint16_t word);
};

// Start-up: remove the temporary files of saves that were cut short, then read
// Config.dat from `directory`. When there is none, set the defaults (viewer,
// verify, identify and capture-only off, FW_FILTER "KS") and write them. When
// there is one that cannot be read (a link, a FIFO, a folder, too large, no
// permission), use the same defaults for this run, leave the file as it is
// and say why through Warn(). Returns LoadConfig's result.
int LoadConfigOrWriteDefaults(ConfigRecord& record, const std::string& directory = StationFolder());

// After the settings dialog: SaveConfig with the tool's file name and word.
bool SaveStationConfig(const ConfigRecord& record, const std::string& directory = StationFolder());

}  // namespace dactyl::station
