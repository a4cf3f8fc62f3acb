// A window run modally over its owner: the owner takes no input until it
// ends, and the dialog keys (Tab, Enter, Escape) work as in a dialog box.
// It wears the skin of the tool's pop-ups: no caption or border, the window
// bitmap stretched over it, a strip at the top and the alternate strip at
// the bottom; it is moved by holding the left button on its background.
#pragma once

#include <functional>
#include <set>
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
  // A silver push button with the skin's caption look (OK and cancel ids
  // end the window through the command handler, as other buttons do).
  HWND AddSilverButton(const std::wstring& caption, int id, int x, int y, int width, int height);
  // The two strips, in pixels of the client area.
  void SetStrips(const RECT& top, const RECT& bottom);
  // Labels and check boxes drawn straight over the window's bitmap; every
  // other control keeps the system's colours.
  void MarkTransparent(int id) { m_transparent.insert(id); }
  // Runs until End; Escape and the close box end it as `cancel` would.
  void Run();
  void End() { m_done = true; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void PaintBackground(HDC dc) const;
  void DrawButton(const DRAWITEMSTRUCT& item) const;
  HWND m_owner;
  HWND m_window = nullptr;
  HFONT m_font = nullptr;
  CommandHandler m_onCommand;
  bool m_done = false;
  RECT m_topStrip{};
  RECT m_bottomStrip{};
  std::set<int> m_transparent;
};

}  // namespace dactyl::station::win32
