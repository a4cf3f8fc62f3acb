// Watches a folder (the virtual readers' folder) from a thread of its own
// and posts a message to a window whenever its entries change: a virtual
// reader that is plugged or unplugged comes and goes there, as a device does
// for WM_DEVICECHANGE.
#pragma once

#include <string>
#include <thread>

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

class FolderWatch {
 public:
  FolderWatch(const std::wstring& folder, HWND window, UINT message);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

 private:
  HANDLE m_stop = nullptr;
  HANDLE m_change = INVALID_HANDLE_VALUE;
  std::thread m_thread;
};

}  // namespace dactyl::station::win32
