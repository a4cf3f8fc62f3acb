// The Setting button on Windows: the password prompt, then the settings
// dialog, then the saved settings and a restart of the tool, each step only
// once the one before succeeded.
#pragma once

#include <functional>
#include <string>

#include "station/core/config_utility.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

void RunSettingsSequence(HWND owner, ConfigRecord& record);

// Starts the new instance: the program and its whole command line (the
// program quoted, then "--Restart"); true when it started. By default
// CreateProcessW; tests record the start instead.
using ProcessStarter = std::function<bool(const std::wstring& program, std::wstring& commandLine)>;
void SetProcessStarter(ProcessStarter starter);

}  // namespace dactyl::station::win32
