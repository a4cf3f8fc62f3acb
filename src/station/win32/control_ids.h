// Command identifiers of the main window's buttons (their WM_COMMAND ids).
#pragma once

namespace dactyl::station::win32 {

enum ControlId : int {
  kIdEnroll1 = 1001,  // ... kIdEnroll1 + 4 for finger 5
  kIdVerify1 = 1011,
  kIdRemove1 = 1021,
  kIdDeleteAll = 1030,
  kIdCardPower = 1031,
  kIdIdentify = 1032,
  kIdCancel = 1033,
  kIdSetting = 1034,
  kIdContinueImage = 1035,
  kIdSingleImage = 1036,
  kIdSaveImage = 1037,
  kIdMinimize = 1040,
  kIdClose = 1041,
};

// The window menu's about entry (a system command below 0xF000).
constexpr unsigned kAboutCommand = 0x0010;

}  // namespace dactyl::station::win32
