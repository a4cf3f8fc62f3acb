#include "station/win32/about_box.h"

#include "station/win32/resource_ids.h"

namespace dactyl::station::win32 {

void ShowAboutBox(HWND owner) {
  // The same texts as the Linux tool's about box: the version, then the name.
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof box;
  box.hwndOwner = owner;
  box.hInstance = GetModuleHandleW(nullptr);
  box.lpszText = L"DactylStation, 1.0 \u7248\nKest DactylStation";
  box.lpszCaption = L"\u95dc\u65bc DactylStation";
  box.dwStyle = MB_OK | MB_USERICON;
  box.lpszIcon = MAKEINTRESOURCEW(IDI_STATION);
  MessageBoxIndirectW(&box);
}

}  // namespace dactyl::station::win32
