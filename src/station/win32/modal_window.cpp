#include "station/win32/modal_window.h"

#include "station/win32/skin.h"

namespace dactyl::station::win32 {

namespace {
constexpr wchar_t kClassName[] = L"DactylStationModal";
}

ModalWindow::ModalWindow(HWND owner, const std::wstring& title, int clientWidth, int clientHeight,
                         CommandHandler onCommand)
    : m_owner(owner), m_onCommand(std::move(onCommand)) {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &ModalWindow::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kClassName;
    return RegisterClassExW(&type) != 0;
  }();
  if (!registered) return;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT ownerBox{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) GetWindowRect(owner, &ownerBox);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  m_window = CreateWindowExW(
      WS_EX_DLGMODALFRAME, kClassName, title.c_str(), style, (ownerBox.left + ownerBox.right - width) / 2,
      (ownerBox.top + ownerBox.bottom - height) / 2, width, height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (m_window != nullptr) SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_font = SkinFont(L"Tahoma", 12, FW_NORMAL, JapaneseText());
}

ModalWindow::~ModalWindow() {
  if (m_window == nullptr) return;
  if (m_owner != nullptr) EnableWindow(m_owner, TRUE);
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

HWND ModalWindow::Add(const wchar_t* type, const std::wstring& text, int id, int x, int y, int width, int height,
                      DWORD style) {
  HWND child = CreateWindowExW(lstrcmpiW(type, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0, type, text.c_str(),
                               WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  return child;
}

void ModalWindow::Run() {
  if (m_window == nullptr) return;
  if (m_owner != nullptr) EnableWindow(m_owner, FALSE);
  ShowWindow(m_window, SW_SHOW);
  MSG message{};
  while (!m_done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(m_window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
  if (m_owner != nullptr) EnableWindow(m_owner, TRUE);
  ShowWindow(m_window, SW_HIDE);
}

LRESULT CALLBACK ModalWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ModalWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == WM_COMMAND) {
      // Escape (IDCANCEL) and the close box end the window as its cancel does.
      if (self->m_onCommand) self->m_onCommand(*self, LOWORD(w), HIWORD(w));
      if (LOWORD(w) == IDCANCEL) self->End();
      return 0;
    }
    if (message == WM_CLOSE) {
      self->End();
      return 0;
    }
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace dactyl::station::win32
