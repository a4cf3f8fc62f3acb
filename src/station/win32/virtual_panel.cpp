/*
 * Builds a fixed-size captioned window of standard buttons and labels that drives a
 * sim::VirtualReader. Each click goes from Procedure to OnCommand, which calls the reader and
 * reports the outcome in the status label through Show. Procedure finds the panel object through
 * GWLP_USERDATA. That pointer is set after the window is created and cleared before it is
 * destroyed. Render repaints the client area by hand for screenshots, and Size and Render both
 * read the window, so they need a successful Create.
 */
#include "station/win32/virtual_panel.h"

#include <exception>

#include "simulator/server/virtual_reader.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/skin.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

constexpr wchar_t kClassName[] = L"DactylStationVirtualFinger";
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;
constexpr int kMargin = 10;
// Five buttons of 80 pixels, four gaps of 6 between them, and both margins: 20 + 400 + 24 = 444
// pixels.
constexpr int kClientWidth = 2 * kMargin + 5 * kButtonWidth + 4 * 6;
// The height is made of the margins, the 24-pixel title row, three button rows each with a 6-pixel
// gap (two finger rows and the action row), and 24 for the status line: 20 + 24 + 102 + 24 = 170.
constexpr int kClientHeight = 2 * kMargin + 24 + 3 * (kButtonHeight + 6) + 24;

}  // namespace

VirtualPanel::VirtualPanel(sim::VirtualReader& reader) : m_reader(reader) {}

VirtualPanel::~VirtualPanel() {
  if (m_window != nullptr) {
    // Clearing the pointer first sends the messages DestroyWindow produces to DefWindowProcW
    // instead of this object.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
  }
}

bool VirtualPanel::Create(int x, int y) {
  // The class is registered once per process; a failed registration is remembered, and every later
  // Create fails at once.
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &VirtualPanel::Procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // COLOR_BTNFACE + 1 is the Win32 way to name a system-colour background brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = kClassName;
    return RegisterClassExW(&type) != 0;
  }();
  if (!registered) return false;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT frame{0, 0, kClientWidth, kClientHeight};
  // Grows the rectangle to the outer size the caption and border need, so the client area comes
  // out at exactly kClientWidth by kClientHeight.
  AdjustWindowRect(&frame, style, FALSE);
  m_window = CreateWindowExW(0, kClassName, L"Virtual finger", style, x, y, frame.right - frame.left,
                             frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (m_window == nullptr) return false;
  // The pointer is set only after CreateWindowExW returns, so messages sent during creation find
  // no panel and go to DefWindowProcW.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const HFONT font = SkinFont(L"", 12, FW_NORMAL, false);
  const HFONT bold = SkinFont(L"", 12, FW_BOLD, false);
  auto add = [&](const wchar_t* type, const std::wstring& text, int id, int left, int top, int width, int height,
                 DWORD more, HFONT face) {
    HWND child =
        CreateWindowExW(0, type, text.c_str(), WS_CHILD | WS_VISIBLE | more, left, top, width, height, m_window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(face), FALSE);
    return child;
  };
  add(L"STATIC", L"Virtual finger", 0, kMargin, kMargin, 300, 20, 0, bold);
  int top = kMargin + 24;
  for (int finger = 1; finger <= 10; ++finger) {
    // Fingers 1-5 fill the first row and 6-10 the second; e.g. finger 7 is column 1, row 1, with
    // id kIdFinger1 + 6.
    const int column = (finger - 1) % 5;
    const int row = (finger - 1) / 5;
    add(L"BUTTON", L"Finger " + std::to_wstring(finger), kIdFinger1 + finger - 1, kMargin + column * (kButtonWidth + 6),
        top + row * (kButtonHeight + 6), kButtonWidth, kButtonHeight, BS_PUSHBUTTON | WS_TABSTOP, font);
  }
  // Moves below the two finger rows.
  top += 2 * (kButtonHeight + 6);
  const wchar_t* actions[4] = {L"Fake finger", L"Lift", L"Unplug", L"Plug"};
  // The four action buttons share the inner width less three 6-pixel gaps: (444 - 20 - 18) / 4 =
  // 101 pixels each.
  const int actionWidth = (kClientWidth - 2 * kMargin - 3 * 6) / 4;
  for (int i = 0; i < 4; ++i) {
    // Ids run kIdFake, kIdLift, kIdUnplug, kIdPlug in the same order as the labels, and OnCommand
    // matches them by those ids.
    add(L"BUTTON", actions[i], kIdFake + i, kMargin + i * (actionWidth + 6), top, actionWidth, kButtonHeight,
        BS_PUSHBUTTON | WS_TABSTOP, font);
  }
  top += kButtonHeight + 6;
  m_statusLabel = add(L"STATIC", L"", 0, kMargin, top, kClientWidth - 2 * kMargin, 20, 0, font);
  Show(L"The reader is plugged in; no finger on the sensor");
  return true;
}

SIZE VirtualPanel::Size() const {
  RECT r{};
  GetClientRect(m_window, &r);
  return SIZE{r.right, r.bottom};
}

void VirtualPanel::Render(HDC dc) {
  // The panel's surface and its controls as the system draws them (a
  // window's printing of its children is not dependable under every
  // system), without its frame.
  RECT all{};
  GetClientRect(m_window, &all);
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (HWND child = GetWindow(m_window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT box{};
    GetWindowRect(child, &box);
    // Turns the child's screen rectangle into panel client coordinates by treating its two corners
    // as two points.
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&box), 2);
    wchar_t text[128] = {};
    // Text longer than 127 characters is cut short in the picture.
    GetWindowTextW(child, text, 128);
    wchar_t type[16] = {};
    GetClassNameW(child, type, 16);
    const bool button = lstrcmpiW(type, L"BUTTON") == 0;
    if (button) DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH);
    // Each child's text is drawn in the font that child was given.
    Selected font(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
    DrawTextW(dc, text, -1, &box, (button ? DT_CENTER | DT_VCENTER : DT_LEFT | DT_TOP) | DT_SINGLELINE | DT_NOPREFIX);
  }
}

LRESULT CALLBACK VirtualPanel::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<VirtualPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    // Only button clicks are handled here; every other notification and message goes to
    // DefWindowProcW.
    if (message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
      self->OnCommand(LOWORD(w));
      return 0;
    }
    if (message == WM_CLOSE) {
      // Hidden, nothing would bring it back while the tool runs.
      ShowWindow(window, SW_MINIMIZE);
      return 0;
    }
  }
  return DefWindowProcW(window, message, w, l);
}

void VirtualPanel::OnCommand(int id) {
  // A refusal of the virtual card (an unplugged reader) is shown, never thrown
  // through the window procedure.
  try {
    // Ids 2001-2010 map to fingers 1-10; e.g. 2004 presses finger 4.
    if (id >= kIdFinger1 && id < kIdFinger1 + 10) {
      const int finger = id - kIdFinger1 + 1;
      m_reader.press(static_cast<std::uint32_t>(finger));
      Show(L"Finger " + std::to_wstring(finger) + L" is on the sensor");
    } else if (id == kIdFake) {
      m_reader.press_fake();
      Show(L"A fake finger is on the sensor");
    } else if (id == kIdLift) {
      m_reader.lift();
      Show(L"No finger on the sensor");
    } else if (id == kIdUnplug) {
      m_reader.unplug();
      Show(L"The reader is unplugged");
    } else if (id == kIdPlug) {
      m_reader.plug();
      Show(L"The reader is plugged in");
    }
  } catch (const std::exception& e) {
    // The exception's text replaces the status, so the label shows why the reader refused.
    Show(Wide(e.what()));
  }
}

void VirtualPanel::Show(const std::wstring& text) {
  // m_status keeps the same text as the label so that Status() can return it.
  m_status = text;
  SetWindowTextW(m_statusLabel, text.c_str());
}

}  // namespace dactyl::station::win32
