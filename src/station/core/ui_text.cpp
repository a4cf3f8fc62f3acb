/*
 * Keeps the window's string table as id and UTF-16 text pairs, plus a map from each UiTextKey to
 * its English and Japanese ids. LoadUiText turns a language and key into one of those ids, and
 * LoadUiString finds that id by a linear search and converts its text to UTF-8. Ids that no key
 * names, such as the about-menu entry 101, are reached only through LoadUiString by their number.
 */
#include "station/core/ui_text.h"

#include <array>

#include "station/core/text.h"

namespace dactyl::station {
namespace {

struct UiString {
  int id;
  const char16_t* text;
};

// The string table (UTF-8 source; the Japanese texts of keys 1 and 2 hold the
// ideographic space U+3000 between their sentences).
constexpr std::array<UiString, 57> kUiStrings = {{
    {101, u"關於 DactylStation(&A)..."},
    {102, u"Kest DactylStation"},
    {103, u"Device is Disconnected OR No correct SmartCard DLL existing"},
    {104, u"Welcome! Device is ready"},
    {105, u"Please press the finger on the sensor"},
    {106, u"Matched"},
    {107, u"Unmatched"},
    {108, u"Enrollment is processing"},
    {109, u"No matched finger"},
    {110, u"Finger 1"},
    {111, u"Finger 2"},
    {112, u"Finger 3"},
    {113, u"Finger 4"},
    {114, u"Finger 5"},
    {115, u"指紋を登録しています"},
    {116, u"Enrollment is Completed"},
    {117, u"KEST指紋認証カード用指紋登録ソフト"},
    {118, u"デバイスが接続されていません　あるいは適切なスマートカード用ソフト(DLL)がありません"},
    {119, u"ようこそ！　デバイス準備完了"},
    {120, u"指をセンサーに押し当ててください"},
    {121, u"合致しました"},
    {122, u"合致しません"},
    {123, u"合致する指紋登録がありません"},
    {124, u"指紋登録1"},
    {125, u"指紋登録2"},
    {126, u"指紋登録3"},
    {127, u"指紋登録4"},
    {128, u"指紋登録5"},
    {129, u"指紋登録（1）が合致しました"},
    {130, u"指紋登録（2）が合致しました"},
    {131, u"指紋登録（3）が合致しました"},
    {132, u"指紋登録（4）が合致しました"},
    {133, u"指紋登録（5）が合致しました"},
    {134, u"登録開始"},
    {135, u"登録した指紋の照合"},
    {136, u"登録済指紋の削除"},
    {137, u"カード起動"},
    {138, u"カード取り外し"},
    {139, u"指紋の照合"},
    {140, u"キャンセル"},
    {141, u"内部設定"},
    {142, u"指紋の登録が完了しました"},
    {143, u"Lift your finger from the sensor"},
    {144, u"センサーから指を離してください"},
    {145, u"Finger 1 is matched"},
    {146, u"Finger 2 is matched"},
    {147, u"Finger 3 is matched"},
    {148, u"Finger 4 is matched"},
    {149, u"Finger 5 is matched"},
    {150, u"Enroll"},
    {151, u"Verify"},
    {152, u"Remove"},
    {153, u"Turn on"},
    {154, u"Turn off"},
    {155, u"Identify"},
    {156, u"Cancel"},
    {157, u"Setting"},
}};

// One key's pair of table ids, English first.
struct KeyIds {
  int english;
  int japanese;
};

// Key -> string ids; the keys do not follow the id order.
constexpr std::array<KeyIds, kUiTextKeyCount> kKeyIds = {{
    {102, 117}, {103, 118}, {104, 119}, {105, 120}, {106, 121}, {107, 122}, {109, 123},
    {110, 124}, {111, 125}, {112, 126}, {113, 127}, {114, 128}, {145, 129}, {146, 130},
    {147, 131}, {148, 132}, {149, 133}, {150, 134}, {151, 135}, {152, 136}, {153, 137},
    {154, 138}, {155, 139}, {156, 140}, {157, 141}, {108, 115}, {116, 142}, {143, 144},
}};

}  // namespace

// Linear search over the 57 rows. An id outside 101 to 157, or one missing from the table, gives
// an empty string.
std::string LoadUiString(int id) {
  for (const auto& entry : kUiStrings) {
    if (entry.id == id) return Utf16ToUtf8(entry.text);
  }
  return {};
}

std::string LoadUiText(int language, int key) {
  // Only languages 1 and 2 are served; any other, 0 included, gives empty text. LoadToolText, by
  // contrast, falls back to English.
  if (language != UI_LANGUAGE_ENGLISH && language != UI_LANGUAGE_JAPANESE) return {};
  // The unsigned cast makes a negative key fail the same range check.
  if (static_cast<unsigned>(key) >= static_cast<unsigned>(kUiTextKeyCount)) return {};
  const KeyIds& ids = kKeyIds[static_cast<std::size_t>(key)];
  // Example: TXT_NO_MATCH is key 6, whose pair is {109, 123}, so Japanese reads id 123. Id 108 is
  // skipped there and is reached by TXT_ENROLLING at key 25 through {108, 115}.
  return LoadUiString(language == UI_LANGUAGE_ENGLISH ? ids.english : ids.japanese);
}

}  // namespace dactyl::station
