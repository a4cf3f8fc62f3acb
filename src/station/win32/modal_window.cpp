#include "station/win32/modal_window.h"

#include "station/win32/painters.h"
#include "station/win32/resource_ids.h"
#include "station/win32/skin.h"

namespace dactyl::station::win32 {

namespace {
constexpr wchar_t kClassName[] = L"DactylStationModal";
// The captions of the pop-ups' silver buttons.
constexpr COLORREF kSilverCaptionColor = RGB(0, 116, 159);
constexpr int kSilverCaptionHeight = 15;
}  // namespace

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
  RECT ownerBox{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) GetWindowRect(owner, &ownerBox);
  // The title names the window for the system (task switchers, tests); the
  // skin shows none.
  m_window = CreateWindowExW(0, kClassName, title.c_str(), WS_POPUP | WS_CLIPSIBLINGS,
                             (ownerBox.left + ownerBox.right - clientWidth) / 2,
                             (ownerBox.top + ownerBox.bottom - clientHeight) / 2, clientWidth, clientHeight, owner,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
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

HWND ModalWindow::AddSilverButton(const std::wstring& caption, int id, int x, int y, int width, int height) {
  return Add(L"BUTTON", caption, id, x, y, width, height, BS_OWNERDRAW | WS_TABSTOP);
}

void ModalWindow::SetStrips(const RECT& top, const RECT& bottom) {
  m_topStrip = top;
  m_bottomStrip = bottom;
  if (m_window != nullptr) InvalidateRect(m_window, nullptr, TRUE);
}

void ModalWindow::PaintBackground(HDC dc) const {
  RECT client{};
  GetClientRect(m_window, &client);
  DrawSkin(dc, client, IDB_WINDOW, false);
  if (!IsRectEmpty(&m_topStrip)) DrawSkin(dc, m_topStrip, IDB_STRIP, false);
  if (!IsRectEmpty(&m_bottomStrip)) DrawSkin(dc, m_bottomStrip, IDB_STRIP_ALTERNATE, false);
}

void ModalWindow::DrawButton(const DRAWITEMSTRUCT& item) const {
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(GetWindowTextW(item.hwndItem, caption.data(), length + 1)));
  ButtonLook look;
  look.caption = caption;
  look.textColor = kSilverCaptionColor;
  look.fontHeight = kSilverCaptionHeight;
  look.pressed = (item.itemState & ODS_SELECTED) != 0;
  look.disabled = (item.itemState & ODS_DISABLED) != 0;
  look.focused = (item.itemState & ODS_FOCUS) != 0;
  // The button's rounded corners show the window's bitmap behind it.
  RECT inParent = item.rcItem;
  MapWindowPoints(item.hwndItem, m_window, reinterpret_cast<POINT*>(&inParent), 2);
  const int saved = SaveDC(item.hDC);
  SetViewportOrgEx(item.hDC, -inParent.left, -inParent.top, nullptr);
  PaintBackground(item.hDC);
  RestoreDC(item.hDC, saved);
  PaintFlatButton(item.hDC, item.rcItem, look);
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
    switch (message) {
      case WM_ERASEBKGND: self->PaintBackground(reinterpret_cast<HDC>(w)); return 1;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        HWND control = reinterpret_cast<HWND>(l);
        wchar_t type[16] = {};
        GetClassNameW(control, type, 16);
        // Labels and the marked check boxes show the bitmap through; an edit
        // field shown read-only keeps its own box.
        const bool label = lstrcmpiW(type, L"STATIC") == 0;
        if (label || self->m_transparent.count(GetDlgCtrlID(control)) != 0) {
          SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
          SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
          return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        break;
      }
      case WM_DRAWITEM: self->DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(l)); return TRUE;
      case WM_LBUTTONDOWN:
        // No caption: the background moves the window while the button is held.
        ReleaseCapture();
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, l);
        return 0;
      default: break;
    }
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace dactyl::station::win32
