/*
 * Holds one English and one Japanese UTF-16 pattern for each ToolTextKey, in key order.
 * LoadToolText picks one of them and returns it as UTF-8, with its placeholders replaced by the
 * caller's values.
 */
#include "station/core/tool_text.h"

#include <array>

#include "station/core/text.h"
#include "station/core/ui_text.h"

namespace dactyl::station {
namespace {

struct ToolText {
  const char16_t* english;
  const char16_t* japanese;
};

// Indexed by ToolTextKey, so the rows must stay in the enum's order, one per key.
constexpr std::array<ToolText, kToolTextKeyCount> kToolTexts = {{
    {u"This card keeps {1} samples of a finger: choose {1} times or fewer in Setting",
     u"このカードは指1本につき{1}サンプルまで保存します。内部設定で{1}回以下を選んでください"},
    {u"Another virtual run{1} uses {2}; close it first",
     u"別の仮想リーダーの実行{1}が {2} を使用中です。先にそれを終了してください"},
    {u"DactylStation did not start", u"DactylStationを起動できませんでした"},
    {u"Closing: the running operation ends first", u"終了しています：実行中の操作を先に終了します"},
    {u"Checking the password...", u"パスワードを確認しています..."},
    {u"關於 DactylStation", u"關於 DactylStation"},
    {u"DactylStation, 1.0 版", u"DactylStation, 1.0 版"},
    {u"Kest DactylStation", u"Kest DactylStation"},
    {u"確定", u"確定"},
}};

}  // namespace

std::string LoadToolText(int language, ToolTextKey key, const std::vector<std::string>& values) {
  // The unsigned cast also sends a negative key to this check, which returns empty text.
  if (static_cast<unsigned>(key) >= static_cast<unsigned>(kToolTextKeyCount)) return {};
  const ToolText& entry = kToolTexts[static_cast<std::size_t>(key)];
  // Placeholders are matched on the UTF-8 bytes; multibyte characters never hold ASCII braces or
  // digits.
  const std::string pattern = Utf16ToUtf8(language == UI_LANGUAGE_JAPANESE ? entry.japanese : entry.english);
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // "{N}" with N a single digit naming a value; anything else is itself.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
        pattern[i + 1] <= '9') {
      // Example: "{2}" gives index 1, the second value. A placeholder with no value becomes
      // nothing, while "{0}" or "{10}" is copied as typed.
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
      if (index < values.size()) text += values[index];
      i += 2;
      continue;
    }
    text += pattern[i];
  }
  return text;
}

}  // namespace dactyl::station
