/*
 * Builds a skinned pop-up that runs its own message loop while its owner is disabled. The
 * constructor registers the window class once, centres the pop-up over the owner or the screen,
 * and stores this object in the window's user data so the static Procedure can reach it. Callers
 * add children with Add, AddSilverButton and AddMessageLine, then call Run, which loops until End
 * sets m_done. Procedure paints the bitmap and strips as the background. It draws each owner-drawn
 * child over the background painted beneath it, and advances the message light on the timer that
 * SetMessage starts.
 */
#include "station/win32/modal_window.h"

#include "station/win32/painters.h"
#include "station/win32/resource_ids.h"
#include "station/win32/skin.h"

namespace dactyl::station::win32 {

namespace {
constexpr wchar_t kClassName[] = L"DactylStationModal";
constexpr int kSilverCaptionHeight = 15;
constexpr UINT_PTR kMessageTimer = 1;
// The message line's text: the status line's red.
constexpr std::uint32_t kMessageRgb = 0xFF1414;
}  // namespace

ModalWindow::ModalWindow(HWND owner, const std::wstring& title, int clientWidth, int clientHeight,
                         CommandHandler onCommand)
    : m_owner(owner), m_onCommand(std::move(onCommand)) {
  // Registration runs on the first construction only, and a failure is remembered too. Every later
  // window then also returns with m_window null, and Run does nothing.
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &ModalWindow::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // COLOR_BTNFACE + 1 is the Win32 way of naming a system colour as a class brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kClassName;
    return RegisterClassExW(&type) != 0;
  }();
  if (!registered) return;
  // With no owner the screen's rectangle is the box to centre on. For example, a 1920x1080 screen
  // and a 400x300 window give a top-left of (760, 390).
  RECT ownerBox{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner != nullptr) GetWindowRect(owner, &ownerBox);
  // The title names the window for the system (task switchers, tests); the
  // skin shows none.
  m_window = CreateWindowExW(0, kClassName, title.c_str(), WS_POPUP | WS_CLIPSIBLINGS,
                             (ownerBox.left + ownerBox.right - clientWidth) / 2,
                             (ownerBox.top + ownerBox.bottom - clientHeight) / 2, clientWidth, clientHeight, owner,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  // Procedure looks this pointer up on every message. Messages sent during CreateWindowExW arrive
  // before it is set and go straight to DefWindowProcW.
  if (m_window != nullptr) SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_font = SkinFont(L"Tahoma", 12, FW_NORMAL, JapaneseText());
}

ModalWindow::~ModalWindow() {
  // A window that was never created has nothing to release.
  if (m_window == nullptr) return;
  KillTimer(m_window, kMessageTimer);
  if (m_owner != nullptr) EnableWindow(m_owner, TRUE);
  // Clearing the user data before DestroyWindow sends the messages of the destruction to
  // DefWindowProcW instead of this object.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

HWND ModalWindow::Add(const wchar_t* type, const std::wstring& text, int id, int x, int y, int width, int height,
                      DWORD style) {
  // Edit fields get the sunken client-edge border. The id travels in the HMENU slot, as Win32 does
  // for child windows, and is what WM_COMMAND's LOWORD and Item's GetDlgItem report.
  HWND child = CreateWindowExW(lstrcmpiW(type, L"EDIT") == 0 ? WS_EX_CLIENTEDGE : 0, type, text.c_str(),
                               WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_window,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  // FALSE: no redraw is asked for, since the control has only just been created.
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
  return child;
}

HWND ModalWindow::AddSilverButton(const std::wstring& caption, int id, int x, int y, int width, int height,
                                  COLORREF textColor) {
  // Colours are keyed by control id, so a repeated id overwrites the earlier colour. DrawButton
  // falls back to black for an owner-drawn button without an entry.
  m_captionColors[id] = textColor;
  return Add(L"BUTTON", caption, id, x, y, width, height, BS_OWNERDRAW | WS_TABSTOP);
}

HWND ModalWindow::AddMessageLine(int id, int x, int y, int width, int height) {
  // Only one message line is tracked. A second call replaces m_messageLine, and the earlier
  // control no longer gets text or timer repaints.
  m_messageLine = Add(L"STATIC", L"", id, x, y, width, height, SS_OWNERDRAW);
  return m_messageLine;
}

void ModalWindow::SetMessage(int alarm, const std::wstring& text) {
  m_messageAlarm = alarm;
  m_message = text;
  // This switches DrawMessageLine from the idle cell to m_messageCell.
  m_messageAnimating = true;
  // Not drawn (the line paints itself), but there for whoever reads the window.
  if (m_messageLine != nullptr) SetWindowTextW(m_messageLine, text.c_str());
  // SetTimer with the same id replaces the running timer, so repeated messages don't stack ticks.
  // The timer keeps running once started.
  if (m_window != nullptr) SetTimer(m_window, kMessageTimer, kStatusAnimationMs, nullptr);
  if (m_messageLine != nullptr) InvalidateRect(m_messageLine, nullptr, FALSE);
}

void ModalWindow::SetStrips(const RECT& top, const RECT& bottom) {
  m_topStrip = top;
  m_bottomStrip = bottom;
  // TRUE asks for an erase, so WM_ERASEBKGND repaints the bitmap and the new strips.
  if (m_window != nullptr) InvalidateRect(m_window, nullptr, TRUE);
}

void ModalWindow::PaintBackground(HDC dc) const {
  RECT client{};
  GetClientRect(m_window, &client);
  DrawSkin(dc, client, IDB_WINDOW, false);
  // An empty rectangle, such as the all-zero default, is skipped, so a window without SetStrips
  // shows only the window bitmap.
  if (!IsRectEmpty(&m_topStrip)) DrawSkin(dc, m_topStrip, IDB_STRIP, false);
  if (!IsRectEmpty(&m_bottomStrip)) DrawSkin(dc, m_bottomStrip, IDB_STRIP_ALTERNATE, false);
}

void ModalWindow::PaintBehind(HDC dc, HWND child, const RECT& box) const {
  RECT inParent = box;
  // PaintBehind maps the child's box into parent client coordinates. The viewport is then shifted
  // by its negative top-left, so the client-coordinate drawing lands at the child's origin. For
  // example, a child at (30, 200) gets viewport (-30, -200). SaveDC and RestoreDC undo the shift
  // before the child draws itself.
  MapWindowPoints(child, m_window, reinterpret_cast<POINT*>(&inParent), 2);
  const int saved = SaveDC(dc);
  SetViewportOrgEx(dc, -inParent.left, -inParent.top, nullptr);
  PaintBackground(dc);
  RestoreDC(dc, saved);
}

void ModalWindow::DrawMessageLine(const DRAWITEMSTRUCT& item) const {
  // The light and the text lie over the window's bitmap.
  PaintBehind(item.hDC, item.hwndItem, item.rcItem);
  PaintStatusLine(item.hDC, item.rcItem, m_messageAnimating ? m_messageCell : kStatusIdleCell, m_message, kMessageRgb);
}

void ModalWindow::DrawButton(const DRAWITEMSTRUCT& item) const {
  const int length = GetWindowTextLengthW(item.hwndItem);
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  // The buffer holds length+1 characters for the terminator, then shrinks to the count
  // GetWindowTextW actually copied, so the caption carries no trailing nulls.
  caption.resize(static_cast<std::size_t>(GetWindowTextW(item.hwndItem, caption.data(), length + 1)));
  ButtonLook look;
  look.caption = caption;
  const auto color = m_captionColors.find(static_cast<int>(item.CtlID));
  look.textColor = color != m_captionColors.end() ? color->second : RGB(0, 0, 0);
  look.fontHeight = kSilverCaptionHeight;
  look.pressed = (item.itemState & ODS_SELECTED) != 0;
  look.disabled = (item.itemState & ODS_DISABLED) != 0;
  look.focused = (item.itemState & ODS_FOCUS) != 0;
  // The button's rounded corners show the window's bitmap behind it.
  PaintBehind(item.hDC, item.hwndItem, item.rcItem);
  PaintFlatButton(item.hDC, item.rcItem, look);
}

void ModalWindow::Run() {
  if (m_window == nullptr) return;
  if (m_owner != nullptr) EnableWindow(m_owner, FALSE);
  ShowWindow(m_window, SW_SHOW);
  MSG message{};
  // m_done is tested before each GetMessageW. End, called while a message is dispatched, therefore
  // ends the loop as soon as that dispatch returns. GetMessageW returning 0 (WM_QUIT) or -1
  // (error) also ends it.
  while (!m_done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    // IsDialogMessageW handles Tab, Enter and Escape for this window. A message it consumed must
    // not be translated or dispatched again.
    if (IsDialogMessageW(m_window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A WM_QUIT taken by this loop is posted again, so the outer loop also ends, with the same exit
  // code.
  if (message.message == WM_QUIT) PostQuitMessage(static_cast<int>(message.wParam));
  // Enabling the owner before hiding lets activation pass back to it rather than to another
  // application's window.
  if (m_owner != nullptr) EnableWindow(m_owner, TRUE);
  ShowWindow(m_window, SW_HIDE);
}

LRESULT CALLBACK ModalWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<ModalWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == WM_COMMAND) {
      // IDOK and IDCANCEL come only from the keyboard's Enter and Escape
      // (IsDialogMessageW's default commands): they close the window and
      // neither check nor apply anything. Every control has an id of its own.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        self->End();
      } else if (self->m_onCommand) {
        self->m_onCommand(*self, LOWORD(w), HIWORD(w));
      }
      return 0;
    }
    if (message == WM_TIMER && w == kMessageTimer) {
      // The message line's light follows the main window's beat.
      self->m_messageCell = self->m_messageAlarm != 0 ? (self->m_messageCell + 1) % 4 : kStatusIdleCell;
      if (self->m_messageLine != nullptr) InvalidateRect(self->m_messageLine, nullptr, FALSE);
      return 0;
    }
    if (message == WM_CLOSE) {
      self->End();
      return 0;
    }
    switch (message) {
      // Returning 1 marks the background erased, so the class's button-face brush never paints
      // over the bitmap.
      case WM_ERASEBKGND: self->PaintBackground(reinterpret_cast<HDC>(w)); return 1;
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN: {
        HWND control = reinterpret_cast<HWND>(l);
        wchar_t type[16] = {};
        // A class name longer than 15 characters is cut short and cannot match.
        GetClassNameW(control, type, 16);
        // Labels and the marked check boxes show the bitmap through; an edit
        // field shown read-only keeps its own box.
        const bool label = lstrcmpiW(type, L"STATIC") == 0;
        // Transparent mode with a null brush leaves the parent's painted bitmap visible around the
        // text.
        if (label || self->m_transparent.count(GetDlgCtrlID(control)) != 0) {
          SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
          SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
          return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
        }
        break;
      }
      case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(l);
        // Any owner-drawn item that is not a static is drawn as a silver button.
        if (item.CtlType == ODT_STATIC) {
          self->DrawMessageLine(item);
        } else {
          self->DrawButton(item);
        }
        return TRUE;
      }
      case WM_LBUTTONDOWN:
        // No caption: the background moves the window while the button is held.
        ReleaseCapture();
        // Releasing the capture and faking a caption hit hands the drag to the system's own
        // window-moving loop.
        SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, l);
        return 0;
      default: break;
    }
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace dactyl::station::win32
