// The about box the window menu's entry opens.
#pragma once

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

void ShowAboutBox(HWND owner);

}  // namespace dactyl::station::win32
