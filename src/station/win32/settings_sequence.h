// The Setting button on Windows: the password prompt, then the settings
// dialog, then the saved settings and a restart of the tool, each step only
// once the one before succeeded.
#pragma once

#include "station/core/config_utility.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

void RunSettingsSequence(HWND owner, ConfigRecord& record);

}  // namespace dactyl::station::win32
