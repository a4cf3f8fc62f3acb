// A window run modally over its owner: the owner takes no input until it
// ends, and the dialog keys (Tab, Enter, Escape) work as in a dialog box.
#pragma once

#include <functional>
#include <string>

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

class ModalWindow {
 public:
  using CommandHandler = std::function<void(ModalWindow& window, int id, int code)>;
  ModalWindow(HWND owner, const std::wstring& title, int clientWidth, int clientHeight, CommandHandler onCommand);
  ~ModalWindow();
  ModalWindow(const ModalWindow&) = delete;
  ModalWindow& operator=(const ModalWindow&) = delete;

  HWND Handle() const { return m_window; }
  // A child control in pixels of the client area, in the dialog font.
  HWND Add(const wchar_t* type, const std::wstring& text, int id, int x, int y, int width, int height, DWORD style);
  HWND Item(int id) const { return GetDlgItem(m_window, id); }
  // Runs until End; Escape and the close box end it as `cancel` would.
  void Run();
  void End() { m_done = true; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  HWND m_owner;
  HWND m_window = nullptr;
  HFONT m_font = nullptr;
  CommandHandler m_onCommand;
  bool m_done = false;
};

}  // namespace dactyl::station::win32
