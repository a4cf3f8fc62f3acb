#include "station/core/config_utility.h"

#include "station/core/atomic_file.h"
#include "station/core/bounded_file.h"

#include <QByteArray>
#include <QDir>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <limits>

namespace dactyl::station {
namespace {

struct KeyName {
  const char* name;
  ConfigKey id;
};

// The look-up table, in record order (note the ids of CAPTURE_IMAGE_ONLY_ENABLE
// and of ENROLL/REMOVE/DELETE_ALL differ from this order).
constexpr std::array<KeyName, kConfigKeyCount> kKeyNames = {{
    {"IMAGE_VIEWER_ENABLE", ConfigKey::IMAGE_VIEWER_ENABLE},
    {"VERIFY_ENABLE", ConfigKey::VERIFY_ENABLE},
    {"IDENTIFY_ENABLE", ConfigKey::IDENTIFY_ENABLE},
    {"CAPTURE_IMAGE_ONLY_ENABLE", ConfigKey::CAPTURE_IMAGE_ONLY_ENABLE},
    {"ENROLL_ENABLE", ConfigKey::ENROLL_ENABLE},
    {"REMOVE_ENABLE", ConfigKey::REMOVE_ENABLE},
    {"DELETE_ALL_ENABLE", ConfigKey::DELETE_ALL_ENABLE},
    {"FW_FILTER", ConfigKey::FW_FILTER},
    {"PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE", ConfigKey::PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE},
    {"PRODUCT_INFO_CUSTOMER_CODE", ConfigKey::PRODUCT_INFO_CUSTOMER_CODE},
    {"SHOW_APP_NAME", ConfigKey::SHOW_APP_NAME},
    {"SOLUTION_SEL", ConfigKey::SOLUTION_SEL},
    {"ENROLL_FINGER_NUMBER", ConfigKey::ENROLL_FINGER_NUMBER},
    {"ENROLL_TIMES", ConfigKey::ENROLL_TIMES},
    {"CONTINUE_VERIFY", ConfigKey::CONTINUE_VERIFY},
    {"CONTINUE_IDENTIFY", ConfigKey::CONTINUE_IDENTIFY},
    {"UI_LANGUAGE", ConfigKey::UI_LANGUAGE},
}};

constexpr int kFwFilterChars = 255;  // the field holds 256 with the terminator

std::int32_t* IntField(ConfigRecord& r, ConfigKey id) {
  switch (id) {
    case ConfigKey::IMAGE_VIEWER_ENABLE: return &r.IMAGE_VIEWER_ENABLE;
    case ConfigKey::VERIFY_ENABLE: return &r.VERIFY_ENABLE;
    case ConfigKey::IDENTIFY_ENABLE: return &r.IDENTIFY_ENABLE;
    case ConfigKey::ENROLL_ENABLE: return &r.ENROLL_ENABLE;
    case ConfigKey::REMOVE_ENABLE: return &r.REMOVE_ENABLE;
    case ConfigKey::DELETE_ALL_ENABLE: return &r.DELETE_ALL_ENABLE;
    case ConfigKey::CAPTURE_IMAGE_ONLY_ENABLE: return &r.CAPTURE_IMAGE_ONLY_ENABLE;
    case ConfigKey::FW_FILTER: return nullptr;
    case ConfigKey::PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE: return &r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE;
    case ConfigKey::PRODUCT_INFO_CUSTOMER_CODE: return &r.PRODUCT_INFO_CUSTOMER_CODE;
    case ConfigKey::SHOW_APP_NAME: return &r.SHOW_APP_NAME;
    case ConfigKey::SOLUTION_SEL: return &r.SOLUTION_SEL;
    case ConfigKey::ENROLL_FINGER_NUMBER: return &r.ENROLL_FINGER_NUMBER;
    case ConfigKey::ENROLL_TIMES: return &r.ENROLL_TIMES;
    case ConfigKey::CONTINUE_VERIFY: return &r.CONTINUE_VERIFY;
    case ConfigKey::CONTINUE_IDENTIFY: return &r.CONTINUE_IDENTIFY;
    case ConfigKey::UI_LANGUAGE: return &r.UI_LANGUAGE;
  }
  return nullptr;
}

const std::int32_t* IntField(const ConfigRecord& r, ConfigKey id) {
  return IntField(const_cast<ConfigRecord&>(r), id);
}

char AsciiLower(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c); }

// Case-insensitive for ASCII letters only, as the C locale compares.
bool KeyMatches(const QString& key, const char* name) {
  const qsizetype length = static_cast<qsizetype>(std::strlen(name));
  if (key.size() != length) return false;
  for (qsizetype i = 0; i < length; ++i) {
    const char16_t c = key.at(i).unicode();
    if (c > 0x7F || AsciiLower(c) != AsciiLower(static_cast<char16_t>(static_cast<unsigned char>(name[i]))))
      return false;
  }
  return true;
}

// A base-10 signed conversion: leading white space skipped, an optional sign,
// digits up to the first non-digit, none gives 0; out-of-range values stop at
// the 32-bit limits on every platform.
std::int32_t ParseInteger(const QString& text) {
  qsizetype i = 0;
  const auto isSpace = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (i < text.size() && isSpace(text.at(i).unicode())) ++i;
  bool negative = false;
  if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) negative = text.at(i++) == u'-';
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
    magnitude = std::min<std::int64_t>(magnitude * 10 + (text.at(i).unicode() - u'0'), kLimit);
  }
  if (negative) return static_cast<std::int32_t>(-magnitude);
  return static_cast<std::int32_t>(std::min<std::int64_t>(magnitude, kLimit - 1));
}

bool IsLineBreaking(unsigned value) { return value == 0x0A || value == 0x0D || value == 0x1A; }

// One character of a written line: a byte that, once scrambled, cannot end or
// cut the line. Characters the file cannot hold are written as "?".
QChar StorableChar(QChar c, std::uint8_t scramble) {
  const unsigned value = c.unicode();
  // A line feed would end the line before the scrambling does.
  if (value > 0xFF || value == 0x0A || IsLineBreaking(value ^ scramble)) return QLatin1Char('?');
  return c;
}

QString XorBeforeLineFeed(const QString& line, std::uint8_t scramble) {
  QString out = line;
  for (qsizetype i = 0; i < out.size(); ++i) {
    if (out.at(i) == u'\n') break;
    out[i] = QChar(static_cast<char16_t>(out.at(i).unicode() ^ scramble));
  }
  return out;
}

QString ConfigPath(const QString& directory, const QString& fileName) {
  return QDir(directory).filePath(fileName);
}

}  // namespace

bool operator==(const ConfigRecord& a, const ConfigRecord& b) {
  for (const auto& key : kKeyNames) {
    if (key.id == ConfigKey::FW_FILTER) continue;
    if (*IntField(a, key.id) != *IntField(b, key.id)) return false;
  }
  return std::wcsncmp(a.FW_FILTER, b.FW_FILTER, 256) == 0;
}

QString FwFilterText(const ConfigRecord& record) {
  QString text;
  for (int i = 0; i < kFwFilterChars && record.FW_FILTER[i] != 0; ++i) {
    text.append(QChar(static_cast<char16_t>(record.FW_FILTER[i])));
  }
  return text;
}

void SetFwFilter(ConfigRecord& record, const QString& text) {
  const qsizetype kept = std::min<qsizetype>(text.size(), kFwFilterChars);
  for (qsizetype i = 0; i < kept; ++i) record.FW_FILTER[i] = static_cast<wchar_t>(text.at(i).unicode());
  for (qsizetype i = kept; i < 256; ++i) record.FW_FILTER[i] = 0;
}

const char* ConfigKeyName(int id) {
  for (const auto& key : kKeyNames) {
    if (static_cast<int>(key.id) == id) return key.name;
  }
  return "";
}

std::uint8_t WriteScrambleByte(std::uint16_t word) {
  return static_cast<std::uint8_t>((word != 0 ? word : kDefaultScrambleWord) >> 8);
}

std::uint8_t ReadScrambleByte(std::uint16_t word) {
  return word != 0 ? static_cast<std::uint8_t>(word >> 8) : kDefaultScrambleByte;
}

QString ScrambleLine(const QString& line, std::uint16_t word) {
  return XorBeforeLineFeed(line, WriteScrambleByte(word));
}

QString UnscrambleLine(const QString& line, std::uint16_t word) {
  return XorBeforeLineFeed(line, ReadScrambleByte(word));
}

QString ConfigFileName() { return QStringLiteral("Config.dat"); }

int CConfigUtility::LoadConfig(ConfigRecord* record, const QString& fileName, const QString& directory,
                               std::uint16_t word, FileReadStatus* status, QString* why) {
  FileReadResult read = ReadRegularFile(ConfigPath(directory, fileName), kConfigFileLimit);
  if (status != nullptr) *status = read.status;
  if (why != nullptr) *why = read.reason;
  if (read.status != FileReadStatus::Read) return 0;
  const QByteArray content = std::move(read.bytes);

  const QList<QByteArray> lines = content.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QByteArray bytes = lines.at(n);
    if (n == lines.size() - 1 && bytes.isEmpty()) break;  // the file ended with its line feed
    if (bytes.endsWith('\r')) bytes.chop(1);               // the CR of CR LF
    const QString line = UnscrambleLine(QString::fromLatin1(bytes), word);

    const qsizetype colon = line.indexOf(u':');
    const QString key = colon < 0 ? line : line.left(colon);
    const QString value = colon < 0 ? QString() : line.mid(colon + 1);
    const KeyName* match = nullptr;
    for (const auto& candidate : kKeyNames) {
      if (KeyMatches(key, candidate.name)) {
        match = &candidate;
        break;
      }
    }
    if (match == nullptr || value.isEmpty()) continue;
    if (match->id == ConfigKey::FW_FILTER) {
      SetFwFilter(*record, value);
    } else {
      *IntField(*record, match->id) = ParseInteger(value);
    }
  }
  return 1;
}

bool CConfigUtility::SaveConfig(const ConfigRecord* record, const QString& fileName, const QString& directory,
                                std::uint16_t word) {
  const std::uint8_t scramble = WriteScrambleByte(word);
  QByteArray content;
  for (int id = 0; id < kConfigKeyCount; ++id) {
    const auto key = static_cast<ConfigKey>(id);
    QString plain = QString::fromLatin1(ConfigKeyName(id)) + u':';
    if (key == ConfigKey::FW_FILTER) {
      for (const QChar c : FwFilterText(*record)) plain.append(StorableChar(c, scramble));
    } else {
      plain += QString::number(*IntField(*record, key));
    }
    const QString scrambled = ScrambleLine(plain + u'\n', word);
    content += scrambled.left(scrambled.size() - 1).toLatin1();
    content += "\r\n";
  }

  return WriteFileAtomically(ConfigPath(directory, fileName), content, "Config.dat");
}

int LoadConfigOrWriteDefaults(ConfigRecord& record, const QString& directory) {
  // Saves that were cut short (the process killed in the middle) left their
  // temporary files here.
  RemoveStaleTemporaryFiles(directory);
  FileReadStatus status = FileReadStatus::Missing;
  QString why;
  const int opened =
      CConfigUtility::LoadConfig(&record, ConfigFileName(), directory, CONFIG_SCRAMBLE_WORD, &status, &why);
  if (opened == 0) {
    record.IMAGE_VIEWER_ENABLE = 0;
    record.VERIFY_ENABLE = 0;
    record.IDENTIFY_ENABLE = 0;
    record.CAPTURE_IMAGE_ONLY_ENABLE = 0;
    SetFwFilter(record, QStringLiteral("KS"));
    if (status == FileReadStatus::Missing) {
      SaveStationConfig(record, directory);
    } else {
      // A file that is there but cannot be read may still hold the
      // operator's settings: it is left as it is.
      qWarning("Config.dat at %s cannot be read (%s): the default settings are used for this run; the file is left "
               "as it is",
               qUtf8Printable(ConfigPath(directory, ConfigFileName())), qUtf8Printable(why));
    }
  }
  return opened;
}

bool SaveStationConfig(const ConfigRecord& record, const QString& directory) {
  return CConfigUtility::SaveConfig(&record, ConfigFileName(), directory, CONFIG_SCRAMBLE_WORD);
}

}  // namespace dactyl::station
