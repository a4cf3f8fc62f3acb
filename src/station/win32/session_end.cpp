#include "station/win32/session_end.h"

#include <atomic>
#include <chrono>
#include <string>

#include "station/controller/station_controller.h"
#include "station/win32/main_window.h"

namespace dactyl::station::win32 {

namespace {

std::atomic<HWND> g_window{nullptr};
HANDLE g_done = nullptr;  // set once the main window has gone

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const HWND window = g_window.load();
  if (window == nullptr) return FALSE;  // the default: the process ends
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // the process goes on until the window closes
  // The console closes, or the session ends: the process is ended once this
  // returns, so it waits here for the flow's end.
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(StationController::kCloseBound).count();
  WaitForSingleObject(g_done, static_cast<DWORD>(bound));
  return TRUE;
}

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindStationWindow(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t className[64] = {};
  if (owner != search.processId || GetClassNameW(window, className, 64) == 0) return TRUE;
  if (std::wstring(className) != MainWindow::ClassName()) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

void CloseOnConsoleEvents(HWND window) {
  if (g_done == nullptr) g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_window = window;
  SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void ConsoleEventsDone() {
  g_window = nullptr;
  if (g_done != nullptr) SetEvent(g_done);
}

bool BringStationToFront(unsigned long processId) {
  if (processId == 0) return false;
  WindowSearch search{static_cast<DWORD>(processId), nullptr};
  EnumWindows(&FindStationWindow, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
  SetForegroundWindow(search.found);
  return true;
}

}  // namespace dactyl::station::win32
