// The texts of the main window in English and Japanese, as UTF-8.
#pragma once

#include <string>

namespace dactyl::station {

enum UiLanguage : int { UI_LANGUAGE_ENGLISH = 1, UI_LANGUAGE_JAPANESE = 2 };

enum UiTextKey : int {
  TXT_APP_NAME = 0,
  TXT_DEVICE_MISSING,
  TXT_DEVICE_READY,
  TXT_PRESS_FINGER,
  TXT_MATCHED,
  TXT_UNMATCHED,
  TXT_NO_MATCH,
  TXT_FINGER_1,
  TXT_FINGER_2,
  TXT_FINGER_3,
  TXT_FINGER_4,
  TXT_FINGER_5,
  TXT_FINGER_1_MATCHED,
  TXT_FINGER_2_MATCHED,
  TXT_FINGER_3_MATCHED,
  TXT_FINGER_4_MATCHED,
  TXT_FINGER_5_MATCHED,
  TXT_ENROLL,
  TXT_VERIFY,
  TXT_REMOVE,
  TXT_TURN_ON,
  TXT_TURN_OFF,
  TXT_IDENTIFY,
  TXT_CANCEL,
  TXT_SETTING,
  TXT_ENROLLING,
  TXT_ENROLL_DONE,
  TXT_LIFT_FINGER,
};
constexpr int kUiTextKeyCount = 28;

// The string table: ids 101 (the about-box menu entry) to 157.
constexpr int kFirstUiStringId = 101;
constexpr int kLastUiStringId = 157;
constexpr int kAboutMenuStringId = 101;
// The string of a table id; empty for an id outside the table.
std::string LoadUiString(int id);

// The text of `key` in `language` (UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE);
// empty for any other language or key. Safe from any thread.
std::string LoadUiText(int language, int key);

}  // namespace dactyl::station
