#include "station/win32/about_box.h"

#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/win32/resource_ids.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

// The system's message box names its button "OK" in the system's language:
// as it opens, the button takes the about box's own text.
HHOOK g_aboutHook = nullptr;

LRESULT CALLBACK RenameButton(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE) {
    SetDlgItemTextW(reinterpret_cast<HWND>(w), IDOK,
                    Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_BUTTON)).c_str());
    UnhookWindowsHookEx(g_aboutHook);
    g_aboutHook = nullptr;
    return 0;
  }
  return CallNextHookEx(g_aboutHook, code, w, l);
}

}  // namespace

void ShowAboutBox(HWND owner) {
  // The same texts as the Linux tool's about box: the version, then the name.
  const std::wstring text = Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_VERSION) + "\n" +
                                 LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_NAME));
  const std::wstring title = Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_TITLE));
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof box;
  box.hwndOwner = owner;
  box.hInstance = GetModuleHandleW(nullptr);
  box.lpszText = text.c_str();
  box.lpszCaption = title.c_str();
  box.dwStyle = MB_OK | MB_USERICON;
  box.lpszIcon = MAKEINTRESOURCEW(IDI_STATION);
  g_aboutHook = SetWindowsHookExW(WH_CBT, &RenameButton, nullptr, GetCurrentThreadId());
  MessageBoxIndirectW(&box);
  // Not activated (no display): the hook goes with the box.
  if (g_aboutHook != nullptr) UnhookWindowsHookEx(g_aboutHook);
  g_aboutHook = nullptr;
}

}  // namespace dactyl::station::win32
