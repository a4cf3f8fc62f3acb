// The texts the tool's pop-ups add to the main window's text table: the
// password prompt's "checking" line and the about box. Like LoadUiText,
// English and Japanese, UTF-8, safe from any thread.
#pragma once

#include <string>

namespace dactyl::station {

enum DialogTextKey : int {
  DLG_CHECKING_PASSWORD = 0,  // the prompt while the typed password is compared
  DLG_ABOUT_TITLE,            // the about box: its title,
  DLG_ABOUT_VERSION,          // its two lines,
  DLG_ABOUT_NAME,
  DLG_ABOUT_BUTTON,  // and its one button
};
constexpr int kDialogTextKeyCount = 5;

// The text of `key` in `language` (UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE).
// The about box reads the same in both; any other language gives the
// English text (the pop-ups show text even before a language is set).
std::string LoadDialogText(int language, int key);

}  // namespace dactyl::station
