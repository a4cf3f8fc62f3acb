// The Setting button's Windows side: the password prompt and the settings
// dialog (each modal over `owner`), and the start of the new instance. The
// controller runs the sequence (SettingSequence) through MainWindow.
#pragma once

#include <functional>
#include <string>

#include "station/core/config_utility.h"
#include "station/core/password_check.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

// The controls of the password prompt (its resource's numbers).
enum PromptControlId : int {
  IDC_PROMPT_PASSWORD = 1046,
  IDC_PROMPT_ENTER = 1047,
  IDC_PROMPT_EXIT = 1048,
  IDC_PROMPT_MESSAGE = 1050,
};

void AskPassword(HWND owner, PasswordCheck& check);
void EditSettings(HWND owner, ConfigRecord& record);
// Starts this program again with "--Restart" and asks `owner` to close;
// false when it could not start.
bool StartNewInstance(HWND owner);

// Starts the new instance: the program and its whole command line (the
// program quoted, then "--Restart"); true when it started. By default
// CreateProcessW; tests record the start instead.
using ProcessStarter = std::function<bool(const std::wstring& program, std::wstring& commandLine)>;
void SetProcessStarter(ProcessStarter starter);

}  // namespace dactyl::station::win32
