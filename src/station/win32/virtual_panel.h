// The "Virtual finger" panel: press finger 1-10 or a fake finger, lift, and
// unplug or plug the virtual reader. It lives as long as the tool: closing it
// minimises it, so it can always be brought back.
#pragma once

#include <string>

#include "station/win32/windows_api.h"

namespace dactyl::sim {
class VirtualReader;
}

namespace dactyl::station::win32 {

class VirtualPanel {
 public:
  static constexpr int kIdFinger1 = 2001;  // ... + 9 for finger 10
  static constexpr int kIdFake = 2011;
  static constexpr int kIdLift = 2012;
  static constexpr int kIdUnplug = 2013;
  static constexpr int kIdPlug = 2014;

  explicit VirtualPanel(sim::VirtualReader& reader);
  ~VirtualPanel();
  VirtualPanel(const VirtualPanel&) = delete;
  VirtualPanel& operator=(const VirtualPanel&) = delete;

  // Beside `x`, `y` (screen).
  bool Create(int x, int y);
  HWND Handle() const { return m_window; }
  std::wstring Status() const { return m_status; }
  // Draws the panel into `dc` (a screenshot).
  void Render(HDC dc);
  SIZE Size() const;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void OnCommand(int id);
  void Show(const std::wstring& text);

  sim::VirtualReader& m_reader;
  HWND m_window = nullptr;
  HWND m_statusLabel = nullptr;
  std::wstring m_status;
};

}  // namespace dactyl::station::win32
