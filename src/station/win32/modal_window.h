// A window run modally over its owner: the owner takes no input until it
// ends, and the dialog keys work as in a dialog box: Tab moves on, Enter and
// Escape (IDOK and IDCANCEL, which no control of these windows carries) close
// it without running any button's command.
// It wears the skin of the tool's pop-ups: no caption or border, the window
// bitmap stretched over it, a strip at the top and the alternate strip at
// the bottom; it is moved by holding the left button on its background.
#pragma once

#include <functional>
#include <map>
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
  void SetCommandHandler(CommandHandler onCommand) { m_onCommand = std::move(onCommand); }
  // A child control in pixels of the client area, in the dialog font.
  HWND Add(const wchar_t* type, const std::wstring& text, int id, int x, int y, int width, int height, DWORD style);
  HWND Item(int id) const { return GetDlgItem(m_window, id); }
  // A silver push button with the skin's caption look, its caption in
  // `textColor`; its click reaches the command handler.
  HWND AddSilverButton(const std::wstring& caption, int id, int x, int y, int width, int height, COLORREF textColor);
  // The message line: the status light and one line of text, as the main
  // window's status line draws them.
  HWND AddMessageLine(int id, int x, int y, int width, int height);
  // Shows `text` with the light blinking (alarm non-zero) or calm.
  void SetMessage(int alarm, const std::wstring& text);
  const std::wstring& Message() const { return m_message; }
  int MessageAlarm() const { return m_messageAlarm; }
  // The two strips, in pixels of the client area.
  void SetStrips(const RECT& top, const RECT& bottom);
  // Labels and check boxes drawn straight over the window's bitmap; every
  // other control keeps the system's colours.
  void MarkTransparent(int id) { m_transparent.insert(id); }
  // Runs until End; Enter, Escape and the close box end it too.
  void Run();
  void End() { m_done = true; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void PaintBackground(HDC dc) const;
  void DrawButton(const DRAWITEMSTRUCT& item) const;
  void DrawMessageLine(const DRAWITEMSTRUCT& item) const;
  // Paints the window's background under a child's box.
  void PaintBehind(HDC dc, HWND child, const RECT& box) const;
  HWND m_owner;
  HWND m_window = nullptr;
  HFONT m_font = nullptr;
  CommandHandler m_onCommand;
  bool m_done = false;
  RECT m_topStrip{};
  RECT m_bottomStrip{};
  std::set<int> m_transparent;
  std::map<int, COLORREF> m_captionColors;
  HWND m_messageLine = nullptr;
  std::wstring m_message;
  int m_messageAlarm = 0;
  bool m_messageAnimating = false;  // the light shows its idle cell until the first message
  int m_messageCell = 0;
};

}  // namespace dactyl::station::win32
