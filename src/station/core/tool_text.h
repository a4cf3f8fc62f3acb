// Texts the tool shows beyond its window's string table: its own refusals,
// messages and pop-ups, in English and Japanese like the rest of the window. Each may
// hold placeholders {1}, {2}, ... filled in order by the caller's values.
#pragma once

#include <string>
#include <vector>

namespace dactyl::station {

enum ToolTextKey : int {
  // {1}: how many templates the card keeps a finger.
  TOOL_TXT_ENROLL_TIMES_ABOVE_CAPACITY = 0,
  // {1}: " (pid N)" or nothing, {2}: the folder of the run.
  TOOL_TXT_ANOTHER_VIRTUAL_RUN,
  // The caption of the message box that says so.
  TOOL_TXT_NOT_STARTED_CAPTION,
  // The status line while the tool waits for a running flow to end before it closes.
  TOOL_TXT_CLOSING,
  // The password prompt while the typed password is compared.
  TOOL_TXT_CHECKING_PASSWORD,
  // The about box: its title, its two lines and its one button (the same in
  // both languages).
  TOOL_TXT_ABOUT_TITLE,
  TOOL_TXT_ABOUT_VERSION,
  TOOL_TXT_ABOUT_NAME,
  TOOL_TXT_ABOUT_BUTTON,
  kToolTextKeyCount
};

// The text of `key` in `language` (UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE;
// any other language gets the English text) with its placeholders filled.
std::string LoadToolText(int language, ToolTextKey key, const std::vector<std::string>& values = {});

}  // namespace dactyl::station
