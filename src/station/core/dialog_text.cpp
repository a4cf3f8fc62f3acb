/*
 * Picks the English or Japanese text of a dialog key from a fixed table and returns it as UTF-8.
 */
#include "station/core/dialog_text.h"

#include <array>

#include "station/core/text.h"
#include "station/core/ui_text.h"

namespace dactyl::station {
namespace {

struct DialogText {
  const char16_t* english;
  const char16_t* japanese;
};

constexpr std::array<DialogText, kDialogTextKeyCount> kTexts = {{
    {u"Checking the password...", u"パスワードを確認しています..."},
    {u"關於 DactylStation", u"關於 DactylStation"},
    {u"DactylStation, 1.0 版", u"DactylStation, 1.0 版"},
    {u"Kest DactylStation", u"Kest DactylStation"},
    {u"確定", u"確定"},
}};

}  // namespace

std::string LoadDialogText(int language, int key) {
  // Casting to unsigned makes -1 huge, so one test rejects negative keys and keys of 5 or more;
  // both give an empty string.
  if (static_cast<unsigned>(key) >= static_cast<unsigned>(kDialogTextKeyCount)) return {};
  const DialogText& text = kTexts[static_cast<std::size_t>(key)];
  return Utf16ToUtf8(language == UI_LANGUAGE_JAPANESE ? text.japanese : text.english);
}

}  // namespace dactyl::station
