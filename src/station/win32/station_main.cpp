// DactylStation.exe: the operator tool on Windows. It runs the main window
// until it closes and ends the process with it; with --virtual it serves a
// virtual reader of its own and shows the Virtual finger panel, and with
// --screenshot FILE it renders the window to FILE and ends; --set-password
// stores a new settings password's hash.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "simulator/server/virtual_reader.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"
#include "station/core/virtual_run_held.h"
#include "station/look/panel_place.h"
#include "station/win32/main_window.h"
#include "station/win32/options.h"
#include "station/win32/painters.h"
#include "station/win32/screenshot.h"
#include "station/win32/session_end.h"
#include "station/win32/set_password.h"
#include "station/win32/virtual_panel.h"
#include "station/win32/virtual_station.h"
#include "station/win32/wide_text.h"
#include "station/win32/windows_api.h"

using namespace dactyl::station;
using namespace dactyl::station::win32;

namespace {

// A window program has no console; started from one, it writes there, and
// under a redirect (or Wine) the handles it was given stay as they are.
void ReachParentConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
}

std::vector<std::wstring> Arguments() {
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(list[i]);
  LocalFree(list);
  return arguments;
}

// Lets the window settle as it does on screen: every queued update lands and
// the status light takes its first steps.
// The Virtual finger panel wholly on the main window's screen: beside the
// window when there is room, else below, above or over it.
void PlaceBeside(HWND panel, HWND window) {
  RECT frame{};
  RECT own{};
  GetWindowRect(window, &frame);
  GetWindowRect(panel, &own);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  const look::Box placed =
      look::PlacePanel(look::Box{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top},
                       look::Box{own.left, own.top, own.right - own.left, own.bottom - own.top},
                       look::Box{work.left, work.top, work.right - work.left, work.bottom - work.top}, 24);
  SetWindowPos(panel, nullptr, placed.x, placed.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Settle(MainWindow& window, UINT milliseconds) {
  const UINT_PTR timer = SetTimer(nullptr, 0, milliseconds, nullptr);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) break;
    if (!window.PreTranslate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  KillTimer(nullptr, timer);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  ReachParentConsole();
  const std::string kept = EnvironmentText(kVirtualRunVariable);
  const StationOptions options =
      ParseStationArguments(Arguments(), !kept.empty(), std::atoi(EnvironmentText(kVirtualTemplatesVariable).c_str()));
  if (!options.error.empty()) {
    std::fprintf(stderr, "DactylStation: %s\n", options.error.c_str());
    return 2;
  }
  if (options.setPassword) {
    // With --virtual: the password of the virtual runs.
    if (options.virtualReader) {
      const std::string folder = JoinPath(StationFolder(), "virtual");
      std::error_code error;
      std::filesystem::create_directories(PathFromUtf8(folder), error);
      SetProcessVariable("DACTYLSTATION_HOME", folder);
    }
    return RunSetPassword();
  }
  std::unique_ptr<VirtualStation> station;
  if (options.virtualReader) {
    try {
      station = std::make_unique<VirtualStation>(options.virtualTemplates, options.restarted);
    } catch (const VirtualRunHeld& held) {
      std::fprintf(stderr, "DactylStation: the virtual reader could not start: %s\n", held.what());
      // Started from the Start menu, standard error is seen by no one: the
      // running tool comes to the front, and a box says why this one ended.
      BringStationToFront(static_cast<unsigned long>(held.Holder()));
      const int language = held.Language();
      MessageBoxW(nullptr, Wide(held.Text(language)).c_str(), Wide(VirtualRunHeld::Caption(language)).c_str(),
                  MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "DactylStation: the virtual reader could not start: %s\n", e.what());
      return 1;
    }
    std::fprintf(stderr, "DactylStation: a virtual reader runs for this session; its card and settings live in %s\n",
                 station->Folder().c_str());
  }
  int exitCode = 0;
  auto window = std::make_unique<MainWindow>();
  if (!window->Create()) {
    std::fprintf(stderr, "DactylStation: the main window could not be made\n");
    return 1;
  }
  window->QuitWhenClosed(true);
  std::unique_ptr<VirtualPanel> panel;
  RECT frame{};
  GetWindowRect(window->Handle(), &frame);
  if (station) {
    panel = std::make_unique<VirtualPanel>(station->Reader());
    if (panel->Create(frame.right + 24, frame.top)) {
      PlaceBeside(panel->Handle(), window->Handle());
    } else {
      panel.reset();
    }
  }
  if (!options.screenshot.empty()) {
    ShowWindow(window->Handle(), SW_SHOWNOACTIVATE);
    if (panel) ShowWindow(panel->Handle(), SW_SHOWNOACTIVATE);
    Settle(*window, 3 * kStatusAnimationMs);
    std::string why;
    if (SaveScreenshot(*window, panel.get(), options.screenshot, &why)) {
      wchar_t full[MAX_PATH] = {};
      GetFullPathNameW(options.screenshot.c_str(), MAX_PATH, full, nullptr);
      std::printf("DactylStation was rendered to %s\n", Narrow(full).c_str());
      // What the picture's status line reads, for a reader of the output.
      std::printf("Status line: %s\n", window->StatusText().c_str());
    } else {
      std::fprintf(stderr, "DactylStation: %s\n", why.c_str());
      exitCode = 1;
    }
    window->Close();
  } else {
    ShowWindow(window->Handle(), show);
    UpdateWindow(window->Handle());
    CloseOnConsoleEvents(window->Handle());
    if (panel) ShowWindow(panel->Handle(), SW_SHOWNOACTIVATE);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (window->PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ConsoleEventsDone();
  std::fflush(nullptr);
  // Worker threads are not waited for: a flow a silent reader still holds
  // would outlive the window it reports to, so the process ends here. Nothing
  // is lost: the settings are written when they change, and a virtual card
  // after every request.
  if (window->Controller().WorkersRunning()) std::_Exit(exitCode);
  // The library keeps its connection to the reader between requests; it lets
  // go of it before the virtual reader stops, whose end waits for its
  // connections to close (as dactyl.exe disconnects before its reader stops).
  if (station && window->Controller().Dll().CloseDevice != nullptr) window->Controller().Dll().CloseDevice();
  panel.reset();
  window.reset();
  station.reset();
  return exitCode;
}
