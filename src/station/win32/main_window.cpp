/*
 * Runs the tool's main window on Win32 and keeps it in step with the StationController that owns
 * the station's logic. Create reads the configuration through the controller, computes the layout,
 * builds the owner-drawn buttons and an off-screen background, then starts the controller. Clicks,
 * keys, dropped files and device events arrive through Handle and go to the controller. The
 * controller reports back through the StationView methods, which update fields and invalidate the
 * boxes they touch. Paints and button draws compose the background and those fields off screen and
 * copy the result in one blit. Close asks the controller to end its flows, and Destroy then takes
 * the window down.
 */
#include "station/win32/main_window.h"

#include <algorithm>
#include <ctime>
#include <cstdlib>

#include "station/core/bitmap_file.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"
#include "station/core/ui_text.h"
#include "station/win32/about_box.h"
#include "station/win32/control_ids.h"
#include "station/win32/folder_watch.h"
#include "station/win32/painters.h"
#include "station/win32/resource_ids.h"
#include "station/win32/setting_dialogs.h"
#include "station/win32/skin.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

// The class name is registered once by RegisterOnce and is returned by ClassName.
constexpr wchar_t kClassName[] = L"DactylStationMainWindow";
// Two timer ids that WM_TIMER tells apart: the first steps the status line's animation, the second
// fires once a burst of device events has settled.
constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT_PTR kSettleTimer = 2;
// The virtual readers' folder changed (a reader was plugged or unplugged).
constexpr UINT kReadersChanged = WM_APP + 2;
// Row buttons, command buttons and finger labels each use their own text colour.
const COLORREF kRowTextColor = RGB(0, 116, 159);
const COLORREF kCommandTextColor = RGB(50, 50, 50);
const COLORREF kFingerLabelColor = RGB(34, 92, 155);

// Converts a box's origin and size into edges, e.g. Box{10, 20, 30, 40} gives RECT{10, 20, 40,
// 60}.
RECT ToRect(const Box& box) { return RECT{box.x, box.y, box.x + box.width, box.y + box.height}; }

// The static is initialised once, so a failed registration is kept: every later call returns false
// without trying again.
bool RegisterOnce() {
  static const bool registered = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.style = CS_DBLCLKS;
    // Messages sent before Create swaps in Procedure (the creation messages) go straight to
    // DefWindowProcW.
    type.lpfnWndProc = DefWindowProcW;  // replaced per window once it knows its owner
    type.hInstance = GetModuleHandleW(nullptr);
    type.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_STATION));
    type.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    type.lpszClassName = kClassName;
    return RegisterClassExW(&type) != 0;
  }();
  return registered;
}

}  // namespace

// All members start from their in-class initialisers; nothing exists until Create.
MainWindow::MainWindow() = default;

const wchar_t* MainWindow::ClassName() { return kClassName; }

// Only runs the shutdown when Destroy has not already run. Clearing GWLP_USERDATA makes Procedure
// hand the messages sent during DestroyWindow to DefWindowProcW instead of to this object. As a
// result, WM_DESTROY does not post a quit message on this path.
MainWindow::~MainWindow() {
  if (m_window != nullptr) {
    if (m_controller) m_controller->StopEverything(StationController::kCloseBound);
    m_queue.Detach();
    m_readersWatch.reset();
    SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    DestroyWindow(m_window);
    m_window = nullptr;
  }
}

// Returns false when registration or window creation fails. In the second case the controller has
// already been made and stays. The steps are ordered: the configuration decides the language and
// the layout, and the layout decides the window's size.
bool MainWindow::Create() {
  if (!RegisterOnce()) return false;
  // The controller reads the configuration, which decides the layout and
  // the language (defaults are written when there is none).
  m_controller = std::make_unique<StationController>(*this);
  const ConfigRecord& config = m_controller->Config();
  SetJapaneseText(config.UI_LANGUAGE == UI_LANGUAGE_JAPANESE);
  m_layout = ComputeLayout(config);

  // WS_EX_ACCEPTFILES enables WM_DROPFILES. WS_POPUP gives no caption, which is why WM_NCHITTEST
  // makes the surface draggable.
  m_window = CreateWindowExW(WS_EX_APPWINDOW | WS_EX_ACCEPTFILES, kClassName, L"DactylStation",
                             WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                             m_layout.width, m_layout.height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (m_window == nullptr) return false;
  // The pointer is stored before the procedure is swapped, so Procedure finds the object from the
  // first message it sees.
  SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::Procedure));
  // From here on, changes passed to Post arrive as UiQueue::kMessage and are run in Handle.
  m_queue.Attach(m_window);
  // In the middle of the screen, as a dialog opens.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - m_layout.width) / 2;
  // A window larger than the screen gives a negative offset, which max turns into 0. For example,
  // a 1200-pixel width on a 1024-pixel screen gives x = -88, placed at 0.
  const int y = (GetSystemMetrics(SM_CYSCREEN) - m_layout.height) / 2;
  SetWindowPos(m_window, nullptr, std::max(0, x), std::max(0, y), m_layout.width, m_layout.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Rounded corners, so the skin's own rounded frame is the window's edge.
  m_shape.Reset(CreateRoundRectRgn(0, 0, m_layout.width + 1, m_layout.height + 1, 20, 20));
  // When SetWindowRgn fails, m_shape keeps the region and deletes it when it is reset or
  // destroyed.
  if (SetWindowRgn(m_window, m_shape.get(), FALSE) != 0) m_shape.Release();  // the system owns it now

  // The about box's entry of the window menu: string 101.
  if (HMENU menu = GetSystemMenu(m_window, FALSE)) {
    wchar_t about[128] = {};
    // LoadStringW returns 0 when the string is absent, and then neither the separator nor the
    // entry is added. A longer text is cut to fit the 128-character buffer.
    if (LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 128) > 0) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      // The handler compares the command with its low four bits masked off, so this id must have
      // those bits clear to be recognised.
      AppendMenuW(menu, MF_STRING, kAboutCommand, about);
    }
  }

  // The buttons must exist before ShowLibraryRows and Start: SetEnabled silently ignores ids that
  // are not yet in m_buttons.
  m_controller->LoadLibraries();
  const MainLayout& l = m_layout;
  // Every button's caption and the height it starts from, in the chosen
  // language, fitted with this window's fonts.
  look::MainCaptions captions;
  {
    // The window's DC is held only while the captions are measured.
    WindowDc screen(m_window);
    captions = look::ComputeCaptions(config, l, CaptionMeasure(screen.get()));
  }
  // Tab reaches only what shows; the creation order is the Tab order: the
  // rows, Delete All, the command row, the image buttons, the window's own.
  for (int row = 0; row < 5; ++row) {
    for (const auto& [first, id] :
         {std::pair{look::MainButton::kEnroll1, kIdEnroll1}, std::pair{look::MainButton::kVerify1, kIdVerify1},
          std::pair{look::MainButton::kRemove1, kIdRemove1}}) {
      const look::MainButton button = look::RowButton(first, row);
      AddButton(id + row, look::ButtonBox(l, button), captions[static_cast<std::size_t>(button)], kRowTextColor);
    }
    // The finger labels' text keys are consecutive from TXT_FINGER_1.
    m_labels[static_cast<std::size_t>(row)] = Wide(Text(TXT_FINGER_1 + row));
  }
  for (const auto& [button, id] :
       {std::pair{look::MainButton::kDeleteAll, kIdDeleteAll}, std::pair{look::MainButton::kCardPower, kIdCardPower},
        std::pair{look::MainButton::kIdentify, kIdIdentify}, std::pair{look::MainButton::kCancel, kIdCancel},
        std::pair{look::MainButton::kSetting, kIdSetting},
        std::pair{look::MainButton::kContinueImage, kIdContinueImage},
        std::pair{look::MainButton::kSingleImage, kIdSingleImage},
        std::pair{look::MainButton::kSaveImage, kIdSaveImage}}) {
    AddButton(id, look::ButtonBox(l, button), captions[static_cast<std::size_t>(button)], kCommandTextColor);
  }
  // The window buttons carry no caption and colour 0: DrawItem paints them with PaintWindowButton
  // instead.
  AddButton(kIdMinimize, l.minimize, look::ButtonCaption{}, 0);
  AddButton(kIdClose, l.close, look::ButtonCaption{}, 0);
  m_controller->ShowLibraryRows();
  // The reader: is it there, what do its slots hold, which buttons follow.
  m_controller->Start();
  // The number of enrolment steps is the progress bars' full scale.
  m_steps = config.ENROLL_TIMES;
  // The application's name in the chosen language (at most 255 characters).
  m_appName = Wide(Text(TXT_APP_NAME)).substr(0, 255);
  // The background must exist before the first WM_PAINT or DrawItem, since both copy from it.
  RenderBackground();
  // Virtual readers come and go as files in their folder.
  const std::string readers = EnvironmentText("DACTYLLINK_VIRTUAL_READERS");
  // Without the variable no folder is watched, and only WM_DEVICECHANGE reports readers. Folder
  // events go through the same settle timer.
  if (!readers.empty()) m_readersWatch = std::make_unique<FolderWatch>(Wide(readers), m_window, kReadersChanged);
  return true;
}

// A button whose box is hidden is still created, just not visible, so SetEnabled, Button and
// Caption still find it. The id travels as the control id and comes back in WM_COMMAND and
// WM_DRAWITEM. A repeated id overwrites the earlier map entry.
void MainWindow::AddButton(int id, const Box& box, const look::ButtonCaption& caption, COLORREF color) {
  ButtonState state;
  state.caption = Wide(caption.caption);
  state.color = color;
  state.fontHeight = caption.ownHeight;
  state.heightLimit = caption.limit;
  state.window = CreateWindowExW(0, L"BUTTON", state.caption.c_str(),
                                 WS_CHILD | WS_TABSTOP | BS_OWNERDRAW | (box.shown ? WS_VISIBLE : 0), box.x, box.y,
                                 box.width, box.height, m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  m_buttons[id] = state;
}

void MainWindow::RenderBackground() {
  WindowDc screen(m_window);
  // The bitmap is made compatible with the screen DC rather than the memory DC. Reset deletes any
  // earlier background.
  m_background.Reset(CreateCompatibleBitmap(screen.get(), m_layout.width, m_layout.height));
  MemoryDc memory(screen.get());
  // Locals unwind in reverse order: the bitmap is deselected before the memory DC is deleted,
  // leaving it free to be selected again later.
  Selected chosen(memory.get(), m_background.get());
  DrawSkin(memory.get(), RECT{0, 0, m_layout.width, m_layout.height}, IDB_WINDOW, false);
  // The title strip's own width stays the resource's: a narrower window cuts it.
  DrawSkin(memory.get(), ToRect(m_layout.titleStrip), IDB_STRIP, false);
  DrawSkin(memory.get(), ToRect(m_layout.bottomStrip), IDB_STRIP_ALTERNATE, false);
}

// ---- Painting -------------------------------------------------------------

void MainWindow::PaintSurface(HDC dc) {
  {
    // The scope ends the selection before the labels are drawn. A bitmap can be selected into only
    // one DC at a time, and DrawItem selects this one again.
    MemoryDc memory(dc);
    Selected chosen(memory.get(), m_background.get());
    BitBlt(dc, 0, 0, m_layout.width, m_layout.height, memory.get(), 0, 0, SRCCOPY);
  }
  const MainLayout& l = m_layout;
  // Each part is drawn only when the layout shows it.
  if (l.appName.shown) {
    PaintLabel(dc, ToRect(l.appName), m_appName, SkinFont(L"BankGothic Lt BT", 17, FW_BOLD, JapaneseText()),
               RGB(255, 255, 255), DT_LEFT | DT_TOP | DT_SINGLELINE);
  }
  for (std::size_t row = 0; row < 5; ++row) {
    if (l.label[row].shown) {
      RECT box = ToRect(l.label[row]);
      box.right += 40;  // a label's text may reach past its resource box, as it does on Linux
      PaintLabel(dc, box, m_labels[row], SkinFont(L"", 12, FW_NORMAL, JapaneseText()), kFingerLabelColor,
                 DT_LEFT | DT_TOP | DT_SINGLELINE);
    }
    // The bar is drawn from its stored position against m_steps.
    if (l.progress[row].shown) PaintProgressBar(dc, ToRect(l.progress[row]), m_progress[row], m_steps);
  }
  // The animated cell is used only while m_animating is set; otherwise the idle cell is shown.
  if (l.status.shown)
    PaintStatusLine(dc, ToRect(l.status), m_animating ? m_cell : kStatusIdleCell, m_statusText, m_statusColor);
  if (l.image.shown) PaintImageView(dc, ToRect(l.image), m_image);
}

// Draws the whole window without going through window messages. Each visible button gets a
// DRAWITEMSTRUCT built by hand whose state carries only disabled, never pressed or focused.
void MainWindow::Render(HDC dc) {
  PaintSurface(dc);
  for (const auto& [id, button] : m_buttons) {
    if (!IsWindowVisible(button.window)) continue;
    RECT box{};
    GetWindowRect(button.window, &box);
    // A RECT is two POINTs, so its screen corners are mapped into the main window's client
    // coordinates.
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&box), 2);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.hwndItem = button.window;
    item.hDC = dc;
    item.rcItem = box;
    item.itemState = IsWindowEnabled(button.window) ? 0 : ODS_DISABLED;
    DrawItem(item);
  }
}

void MainWindow::DrawItem(const DRAWITEMSTRUCT& item) {
  // Ids that are not buttons of this window draw nothing.
  const auto found = m_buttons.find(static_cast<int>(item.CtlID));
  if (found == m_buttons.end()) return;
  const ButtonState& button = found->second;
  const RECT& box = item.rcItem;
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  // Off screen first: the window's surface behind the button's rounded
  // edges, then the button.
  MemoryDc memory(item.hDC);
  // The off-screen bitmap is the button's size; rcItem says where the result goes in the
  // destination DC.
  GdiObject<HBITMAP> surface(CreateCompatibleBitmap(item.hDC, w, h));
  Selected chosen(memory.get(), surface.get());
  RECT inWindow{};
  GetWindowRect(item.hwndItem, &inWindow);
  // rcItem is button-local for WM_DRAWITEM but window-relative from Render. The position inside
  // the window is therefore taken separately, to sample the matching piece of the background.
  MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&inWindow), 2);
  {
    MemoryDc background(item.hDC);
    Selected behind(background.get(), m_background.get());
    BitBlt(memory.get(), 0, 0, w, h, background.get(), inWindow.left, inWindow.top, SRCCOPY);
  }
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;
  const RECT local{0, 0, w, h};
  // Minimize and close get the window-button look. The flag tells which glyph to draw.
  if (item.CtlID == kIdClose || item.CtlID == kIdMinimize) {
    PaintWindowButton(memory.get(), local, item.CtlID == kIdClose, pressed, focused);
  } else {
    ButtonLook look;
    look.caption = button.caption;
    look.textColor = button.color;
    look.fontHeight = button.fontHeight;
    look.heightLimit = button.heightLimit;
    look.pressed = pressed;
    look.disabled = (item.itemState & ODS_DISABLED) != 0;
    look.focused = focused;
    PaintFlatButton(memory.get(), local, look);
  }
  // A single copy to the target, so the button never shows half-drawn.
  BitBlt(item.hDC, box.left, box.top, w, h, memory.get(), 0, 0, SRCCOPY);
}

void MainWindow::InvalidateBox(const Box& box) {
  // After Destroy has cleared the window, updates from the controller only change fields.
  if (m_window == nullptr) return;
  const RECT r = ToRect(box);
  InvalidateRect(m_window, &r, FALSE);
}

// ---- Messages -------------------------------------------------------------

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The pointer is null before Create stores it and after the destructor clears it.
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, w, l);
  return self->Handle(message, w, l);
}

LRESULT MainWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    // The UI queue's message runs the changes posted to it.
    case UiQueue::kMessage: m_queue.Drain(); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      // The whole surface is composed off screen and copied in one blit, whatever the paint
      // rectangle. WS_CLIPCHILDREN keeps this blit off the button windows, which paint themselves.
      HDC dc = BeginPaint(m_window, &paint);
      {
        MemoryDc memory(dc);
        GdiObject<HBITMAP> surface(CreateCompatibleBitmap(dc, m_layout.width, m_layout.height));
        Selected chosen(memory.get(), surface.get());
        PaintSurface(memory.get());
        BitBlt(dc, 0, 0, m_layout.width, m_layout.height, memory.get(), 0, 0, SRCCOPY);
      }
      EndPaint(m_window, &paint);
      return 0;
    }
    // Returning non-zero tells the system the background counts as erased.
    case WM_ERASEBKGND: return 1;  // the paint covers everything
    case WM_DRAWITEM: DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(l)); return TRUE;
    case WM_COMMAND:
      // A zero lParam means no control sent the command, as for menus and accelerators. Such
      // commands are passed on whatever their notification code.
      if (HIWORD(w) == BN_CLICKED || HIWORD(w) == BN_DOUBLECLICKED || l == 0) OnCommand(LOWORD(w));
      return 0;
    case WM_NCHITTEST: {
      // The window has no caption: it is dragged from anywhere on its surface.
      const LRESULT hit = DefWindowProcW(m_window, message, w, l);
      // The buttons are child windows with their own hit testing, so they still take clicks.
      return hit == HTCLIENT ? HTCAPTION : hit;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a system command for itself.
      if ((w & 0xFFF0) == kAboutCommand) {
        ShowAbout();
        return 0;
      }
      break;
    case WM_KEYDOWN:
      if (w == VK_RETURN || w == VK_ESCAPE) {
        // Even while a flow runs the key is consumed, so it does nothing.
        if (!m_controller->FlowRunning()) Close();
        return 0;
      }
      break;
    case WM_TIMER:
      if (w == kAnimationTimer) {
        // The cell takes the counter before it advances, so the cells run 0, 1, 2, 3, 0 and so on.
        // An alarm of 0 keeps the idle cell.
        m_cell = m_animationCounter;
        m_animationCounter = m_animationCounter >= 3 ? 0 : m_animationCounter + 1;
        if (m_alarm == 0) m_cell = kStatusIdleCell;
        // Only the status line's first cell is repainted.
        InvalidateBox(Box{m_layout.status.x, m_layout.status.y, kStatusCellWidth, kStatusCellHeight});
      } else if (w == kSettleTimer) {
        // The settle timer fires once per burst: it is killed before the controller reacts.
        KillTimer(m_window, kSettleTimer);
        m_controller->OnDeviceChange();
      }
      return 0;
    case WM_DEVICECHANGE:
      // Every event counts, whatever its type: a burst settles into one reaction.
      NoteDeviceEvent();
      // Returning TRUE grants any request the message carries.
      return TRUE;
    case kReadersChanged: NoteDeviceEvent(); return 0;
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(w)); return 0;
    case WM_CLOSE: Close(); return 0;
    // The tool never refuses the end of a session.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: the flow is ended here, as the
      // close button ends it, before the window goes.
      if (w != FALSE) {
        m_closing = true;
        m_controller->StopEverything(StationController::kCloseBound);
        Destroy();
      }
      return 0;
    case WM_DESTROY:
      // Only the tool's own window ends the message loop.
      if (m_quitWhenClosed) PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(m_window, message, w, l);
}

bool MainWindow::PreTranslate(MSG& message) {
  if (m_window == nullptr) return false;
  // Messages for other windows, such as dialogs, pass through untouched.
  if (message.hwnd != m_window && !IsChild(m_window, message.hwnd)) return false;
  if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
    const bool modified =
        (GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000) || (GetKeyState(VK_SHIFT) & 0x8000);
    if (modified) return false;
    // Enter confirms and Escape cancels the window, which ends the tool; a
    // stray key must not end it in the middle of a flow.
    if (!m_controller->FlowRunning()) Close();
    return true;
  }
  // Tab and the space bar on the buttons, as in a dialog.
  return IsDialogMessageW(m_window, &message) != 0;
}

void MainWindow::OnCommand(int id) {
  // Once closing has begun, clicks are ignored while the flows end.
  if (m_closing) return;
  StationController& c = *m_controller;
  // The row is decoded from the id's offset and the finger is 1-based: kIdEnroll1 + 4 begins
  // enrolling finger 5.
  if (id >= kIdEnroll1 && id < kIdEnroll1 + 5) return c.BeginEnroll(id - kIdEnroll1 + 1);
  if (id >= kIdVerify1 && id < kIdVerify1 + 5) return c.BeginVerify(id - kIdVerify1 + 1);
  if (id >= kIdRemove1 && id < kIdRemove1 + 5) return c.BeginRemove(id - kIdRemove1 + 1);
  switch (id) {
    case kIdDeleteAll: return c.OnDeleteAll();
    case kIdCardPower: return c.ToggleCardPower();
    case kIdIdentify: return c.BeginIdentify();
    case kIdCancel: return c.RequestCancel();
    case kIdSetting: return c.OnSetting();
    case kIdContinueImage: return c.ToggleLiveCapture();
    case kIdSingleImage: return c.OnSingleImage();
    // Saving the image is done by the window itself; the path it returns is dropped here.
    case kIdSaveImage: SaveViewImage(); return;
    case kIdMinimize: ShowWindow(m_window, SW_MINIMIZE); return;
    case kIdClose: Close(); return;
    case IDOK:
    case IDCANCEL:
      // What the dialog keys send: as Enter and Escape.
      if (!c.FlowRunning()) Close();
      return;
    default: return;
  }
}

void MainWindow::Close() {
  // The flag makes a second Close, from the key, the button or WM_CLOSE, do nothing.
  if (m_window == nullptr || m_closing) return;
  m_closing = true;
  // A running flow ends first, as Cancel ends it (an enrolment deletes what
  // it half-filled), while the window goes on painting its reports. A reader
  // that stopped answering holds a flow in its request until the request's
  // time-out: the window closes once the controller's bound has passed
  // regardless, and the process ends without waiting for such a flow.
  m_controller->Close([this] { Destroy(); });
}

void MainWindow::Destroy() {
  // Runs once; later calls find no window.
  if (m_window == nullptr) return;
  m_queue.Detach();
  // The folder watch is released before the window it posts to is destroyed.
  m_readersWatch.reset();
  KillTimer(m_window, kAnimationTimer);
  KillTimer(m_window, kSettleTimer);
  HWND window = m_window;
  // The handle is cleared before DestroyWindow. During destruction Closed() is then true, and
  // InvalidateBox and NoteDeviceEvent do nothing. WM_DESTROY still reaches Handle, because the
  // user data is still set.
  m_window = nullptr;
  DestroyWindow(window);
}

void MainWindow::NoteDeviceEvent() {
  // Setting a timer with an id already running restarts its period. Events at 0, 100 and 250 ms
  // therefore give one reaction at about 550 ms.
  if (m_window != nullptr) SetTimer(m_window, kSettleTimer, kSettleMs, nullptr);
}

void MainWindow::OnDropFiles(HDROP drop) {
  std::vector<std::string> paths;
  // The index 0xFFFFFFFF asks for the number of files rather than a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length excludes the terminator, so the buffer takes one more character and is trimmed
    // afterwards.
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(Narrow(path));
  }
  // DragFinish frees the drop handle, so it comes after every query. The paths are then handed to
  // the controller as UTF-8.
  DragFinish(drop);
  m_controller->DropFiles(paths);
}

void MainWindow::ShowAbout() { ShowAboutBox(m_window); }

// ---- What the controller shows ------------------------------------------

void MainWindow::Post(std::function<void()> change) { m_queue.Post(std::move(change)); }

void MainWindow::ShowStatusText(int alarm, const std::string& text) {
  // Each new text restarts the animation timer and resets nothing else of the animation.
  m_alarm = alarm;
  m_statusText = Wide(text);
  m_animating = true;
  if (m_window != nullptr) SetTimer(m_window, kAnimationTimer, kStatusAnimationMs, nullptr);
  InvalidateBox(m_layout.status);
}

std::string MainWindow::StatusText() const { return Narrow(m_statusText); }

void MainWindow::SetStatusColor(std::uint32_t rgb) {
  // The colour is stored as given and used at the next paint of the status line.
  m_statusColor = rgb;
  InvalidateBox(m_layout.status);
}

void MainWindow::SetEnabled(int id, bool enabled) {
  const auto found = m_buttons.find(id);
  if (found == m_buttons.end()) return;
  HWND button = found->second.window;
  // A button already in the asked state is left alone, which spares a repaint.
  if ((IsWindowEnabled(button) != 0) == enabled) return;
  // A button that has the focus keeps it when it is disabled, so the
  // operator finds it where it was once it is enabled again.
  EnableWindow(button, enabled ? TRUE : FALSE);
  // The owner-drawn button is repainted to show its new state.
  InvalidateRect(button, nullptr, FALSE);
}

// Each field is optional: an empty one leaves its button as it is.
void MainWindow::SetButtonStates(const ControlStates& states) {
  for (std::size_t row = 0; row < 5; ++row) {
    const int i = static_cast<int>(row);
    if (states.enroll[row]) SetEnabled(kIdEnroll1 + i, *states.enroll[row]);
    if (states.verify[row]) SetEnabled(kIdVerify1 + i, *states.verify[row]);
    if (states.remove[row]) SetEnabled(kIdRemove1 + i, *states.remove[row]);
  }
  if (states.identify) SetEnabled(kIdIdentify, *states.identify);
  if (states.cancel) SetEnabled(kIdCancel, *states.cancel);
  if (states.cardPower) SetEnabled(kIdCardPower, *states.cardPower);
  if (states.deleteAll) SetEnabled(kIdDeleteAll, *states.deleteAll);
  if (states.setting) SetEnabled(kIdSetting, *states.setting);
}

namespace {
// Any other value gives 0, and that 0 is what gets looked up in m_buttons.
int IdOf(StationButton button) {
  switch (button) {
    case StationButton::kCardPower: return kIdCardPower;
    case StationButton::kContinueImage: return kIdContinueImage;
    case StationButton::kSingleImage: return kIdSingleImage;
    case StationButton::kSaveImage: return kIdSaveImage;
  }
  return 0;
}
}  // namespace

void MainWindow::SetButtonEnabled(StationButton button, bool enabled) { SetEnabled(IdOf(button), enabled); }

void MainWindow::SetButtonCaption(StationButton button, const std::string& caption) {
  // The window text is updated as well as the stored caption, although DrawItem paints from the
  // stored one.
  const auto found = m_buttons.find(IdOf(button));
  if (found == m_buttons.end()) return;
  found->second.caption = Wide(caption);
  SetWindowTextW(found->second.window, found->second.caption.c_str());
  InvalidateRect(found->second.window, nullptr, FALSE);
}

HWND MainWindow::Button(int id) const {
  const auto found = m_buttons.find(id);
  return found == m_buttons.end() ? nullptr : found->second.window;
}

// An unknown id gives an empty caption.
std::string MainWindow::Caption(int id) const {
  const auto found = m_buttons.find(id);
  return found == m_buttons.end() ? std::string() : Narrow(found->second.caption);
}

void MainWindow::SetProgress(int finger, int position) {
  // Fingers are 1-based; any other value is ignored. Finger 3 writes index 2.
  if (finger < 1 || finger > 5) return;
  m_progress[static_cast<std::size_t>(finger - 1)] = position;
  InvalidateBox(m_layout.progress[static_cast<std::size_t>(finger - 1)]);
}

void MainWindow::SetImageSize(int width, int height) {
  // Each image change repaints only the image view's box.
  m_image.SetSize(width, height);
  InvalidateBox(m_layout.image);
}

void MainWindow::ShowImage(int width, int height, std::vector<unsigned char> pixels) {
  m_image.Show(width, height, std::move(pixels));
  InvalidateBox(m_layout.image);
}

void MainWindow::ClearImage() {
  m_image.Clear();
  InvalidateBox(m_layout.image);
}

// Copies out what the view holds, as m_image reports it.
bool MainWindow::CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const {
  return m_image.Copy(width, height, pixels);
}

std::string MainWindow::SaveViewImage() {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  // With no image shown, nothing is written and the path is empty.
  if (!CopyImage(width, height, pixels)) return {};
  // The file's name comes from the current time, in the controller's folder.
  const std::string path = JoinPath(m_controller->Folder(), SavedImageBaseName(std::time(nullptr)) + ".bmp");
  return SaveBitmap(pixels.data(), width, height, path) ? path : std::string();
}

void MainWindow::ShowError(const std::string& text, const std::string& caption) {
  // When a sink is set, it takes the error instead of the blocking message box.
  if (m_errorSink) return m_errorSink(text, caption);
  MessageBoxW(m_window, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONERROR);
}

// Each of these dialogs is owned by this window.
void MainWindow::AskPassword(PasswordCheck& check) { win32::AskPassword(m_window, check); }
void MainWindow::EditSettings(ConfigRecord& record) { win32::EditSettings(m_window, record); }
bool MainWindow::RestartTool() { return StartNewInstance(m_window); }

}  // namespace dactyl::station::win32
