/*
 * Runs the Setting button's whole sequence: a password prompt checked against PasswordStore, a
 * settings dialog that copies its controls into a ConfigRecord on APPLY, then a save and a restart
 * of the program. RunSettingsSequence calls these steps in that order and stops when the password
 * is refused or the save fails. In the dialog, the command handler and the loading code share the
 * chosen solution and the list of controls that capture-only mode disables. The restart holds a
 * named InstanceLock in a function-local static until the process ends, so a later restart from
 * the same process does nothing.
 */
#include "station/win32/settings_sequence.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "station/core/instance_lock.h"
#include "station/core/password_store.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/layout.h"
#include "station/win32/modal_window.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

// Child control ids. Each unlisted value is one more than the one before, so kPasswordMessage is
// 3002 and the settings controls run from 3101 up to kCustomerCode at 3117.
enum : int {
  kPassword = 3001,
  kPasswordMessage,
  kImageViewer = 3101,
  kVerify,
  kIdentify,
  kEnroll,
  kCaptureOnly,
  kCustomerCheck,
  kRemove,
  kDeleteAll,
  kShowAppName,
  kContinueVerify,
  kContinueIdentify,
  kSolution,
  kLanguage,
  kFingerNumber,
  kTimes,
  kFirmwareFilter,
  kCustomerCode,
};

// The window keeps the settings' dialog-unit layout.
struct Placed {
  // A pixel position and size, converted from dialog units by Units.
  int x, y, width, height;
};
Placed Units(int x, int y, int width, int height) {
  const Box box = DialogUnits(x, y, width, height);
  return Placed{box.x, box.y, box.width, box.height};
}

// Turns a position and size into the left, top, right and bottom edges RECT holds.
RECT Rect(const Placed& placed) { return RECT{placed.x, placed.y, placed.x + placed.width, placed.y + placed.height}; }

void Wipe(std::wstring& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
}

// The password prompt: true once the typed password matches the stored hash
// (or the default when none was set); EXIT or Escape give up.
bool PasswordAccepted(HWND owner) {
  const Placed client = Units(0, 0, 310, 103);
  bool accepted = false;
  PasswordStore store;
  ModalWindow prompt(owner, L"PASS WORD", client.width, client.height, [&](ModalWindow& window, int id, int) {
    // The handler acts only on IDOK, the id ENTER sends.
    if (id != IDOK) return;
    HWND field = window.Item(kPassword);
    // The buffer is one longer than the text for the terminator GetWindowTextW writes, then cut to
    // the count it returns.
    std::wstring typed(static_cast<std::size_t>(GetWindowTextLengthW(field)) + 1, L'\0');
    typed.resize(static_cast<std::size_t>(GetWindowTextW(field, typed.data(), static_cast<int>(typed.size()))));
    std::string utf8 = Narrow(typed);
    Wipe(typed);
    // Verify compares against the stored hash; both text copies are zeroed straight after,
    // whatever the result.
    accepted = store.Verify(utf8);
    WipeSecret(utf8);
    if (accepted) {
      window.End();
    } else {
      // A wrong password keeps the prompt open: the message shows, and the field empties and takes
      // the focus for another try.
      SetWindowTextW(window.Item(kPasswordMessage), L"Password is incorrect");
      SetWindowTextW(field, L"");
      SetFocus(field);
    }
  });
  const Placed label = Units(64, 32, 48, 8);
  prompt.Add(L"STATIC", L"PASS WORD : ", 0, label.x, label.y, label.width + 20, label.height + 4, 0);
  const Placed field = Units(116, 30, 119, 14);
  HWND edit = prompt.Add(L"EDIT", L"", kPassword, field.x, field.y, field.width, field.height,
                         ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP);
  const Placed message = Units(66, 48, 171, 12);
  // Starts empty; it gets text only after a wrong password.
  prompt.Add(L"STATIC", L"", kPasswordMessage, message.x, message.y, message.width, message.height, 0);
  const Placed bottomStrip = Units(0, 90, 310, 13);
  prompt.SetStrips(Rect(Units(0, 0, 310, 16)), Rect(bottomStrip));
  // The button row sits above the bottom strip: ENTER the left half, EXIT the rest.
  const int buttonHeight = Units(0, 0, 1, 20).height;
  const int buttonTop = client.height - bottomStrip.height - buttonHeight - 5;
  prompt.AddSilverButton(L"ENTER", IDOK, 0, buttonTop, client.width / 2, buttonHeight);
  prompt.AddSilverButton(L"EXIT", IDCANCEL, client.width / 2, buttonTop, client.width - client.width / 2, buttonHeight);
  SetFocus(edit);
  prompt.Run();
  return accepted;
}

bool Checked(const ModalWindow& window, int id) {
  return SendMessageW(window.Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void Check(const ModalWindow& window, int id, bool on) {
  SendMessageW(window.Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}
// The value of the entry chosen in a list (its item data); -1 for none.
int Chosen(const ModalWindow& window, int id) {
  const LRESULT index = SendMessageW(window.Item(id), CB_GETCURSEL, 0, 0);
  return index == CB_ERR ? -1 : static_cast<int>(SendMessageW(window.Item(id), CB_GETITEMDATA, index, 0));
}
// Selects the entry whose item data equals value; with no match the selection is left as it was.
void Choose(const ModalWindow& window, int id, int value) {
  const LRESULT count = SendMessageW(window.Item(id), CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (SendMessageW(window.Item(id), CB_GETITEMDATA, i, 0) == value) SendMessageW(window.Item(id), CB_SETCURSEL, i, 0);
  }
}

// The customer code as typed: leading blanks, a sign, digits, the rest
// ignored, kept within a 32-bit number.
std::int32_t CustomerCode(const std::wstring& text) {
  // For example, "  -12ab" skips two blanks, reads the minus, takes 12 and stops at 'a', giving
  // -12; an empty or blank text gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  std::int64_t value = 0;
  // kLimit is one above INT32_MAX so that a negative number can reach INT32_MIN. "-99999999999"
  // stops at 2147483648 and negates to -2147483648, while "99999999999" is cut to 2147483647.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    value = std::min(value * 10 + (text[i] - L'0'), kLimit);
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Check boxes and labels whose text is wider than their resource box grow
// into the room up to the next control on their line (or the window's edge);
// the customer code field keeps what six digits need, from its right end.
void FitTexts(ModalWindow& dialog, int clientWidth) {
  constexpr int kGap = 3;
  constexpr int kEdge = 6;
  // The window DC is where each control's font is selected to measure its text.
  WindowDc screen(dialog.Handle());
  std::vector<HWND> controls;
  for (HWND child = GetWindow(dialog.Handle(), GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    controls.push_back(child);
  auto boxOf = [&](HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, dialog.Handle(), reinterpret_cast<POINT*>(&box), 2);
    return box;
  };
  auto widthOf = [&](HWND control, const std::wstring& text) {
    Selected font(screen.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  };
  HWND code = dialog.Item(kCustomerCode);
  const RECT field = boxOf(code);
  // For example, if six digits measure 40 pixels the field needs 52; an 80-pixel field moves right
  // and narrows to 52, keeping its right edge, which leaves room for the check box on its left.
  const int needed = widthOf(code, L"000000") + 12;
  if (needed < field.right - field.left)
    MoveWindow(code, field.right - needed, field.top, needed, field.bottom - field.top, FALSE);
  for (HWND control : controls) {
    wchar_t type[16] = {};
    GetClassNameW(control, type, 16);
    const bool check =
        lstrcmpiW(type, L"BUTTON") == 0 && (GetWindowLongW(control, GWL_STYLE) & BS_AUTOCHECKBOX) == BS_AUTOCHECKBOX;
    if (!check && lstrcmpiW(type, L"STATIC") != 0) continue;
    const RECT own = boxOf(control);
    // A check box adds 20 pixels for its box and the gap before its text; a label adds 2.
    const int wanted = widthOf(control, TextOf(control)) + (check ? 20 : 2);
    if (wanted <= own.right - own.left) continue;
    int limit = clientWidth - kEdge;
    for (HWND other : controls) {
      const RECT g = boxOf(other);
      // Only controls that start further right and overlap this one vertically limit its growth.
      if (other != control && g.left > own.left && g.top < own.bottom && g.bottom > own.top)
        limit = std::min<int>(limit, g.left - kGap);
    }
    // For example, a box at x 20 that wants 170 pixels, with a neighbour at x 160, gets width
    // min(170, 157 - 20) = 137.
    MoveWindow(control, own.left, own.top, std::min<int>(wanted, limit - own.left), own.bottom - own.top, FALSE);
  }
}

// The settings dialog; whichever way it closes, the caller saves and restarts.
void EditSettings(HWND owner, ConfigRecord& config) {
  const Placed client = Units(0, 0, 358, 176);
  // The controls that capture-only mode disables, both when its box is clicked and when the dialog
  // opens with it set.
  const int captureDependents[] = {kImageViewer, kVerify,    kIdentify,     kEnroll,
                                   kRemove,      kDeleteAll, kFingerNumber, kTimes};
  // The chosen solution value, shared by the handler, the firmware field's state and APPLY; 0 is
  // the "select solution" heading.
  int solution = 0;
  auto enableFirmware = [&](ModalWindow& window) {
    // The firmware filter can be edited only for solution values 1 and 4.
    EnableWindow(window.Item(kFirmwareFilter), solution == 1 || solution == 4);
  };
  ModalWindow dialog(owner, L"Setting", client.width, client.height, [&](ModalWindow& window, int id, int code) {
    if (id == kCaptureOnly) {
      // The dependents follow the capture-only box: checking it disables them all, and unchecking
      // enables them all.
      for (int dependent : captureDependents) EnableWindow(window.Item(dependent), !Checked(window, kCaptureOnly));
    } else if (id == kCustomerCheck) {
      EnableWindow(window.Item(kCustomerCode), Checked(window, kCustomerCheck));
    } else if (id == kDeleteAll && Checked(window, kDeleteAll)) {
      Check(window, kRemove, false);
    } else if (id == kRemove && Checked(window, kRemove)) {
      Check(window, kDeleteAll, false);
    } else if (id == kSolution && code == CBN_SELCHANGE) {
      // Chosen gives -1 when nothing is selected, and max turns that into 0.
      solution = std::max(0, Chosen(window, kSolution));
      enableFirmware(window);
    } else if (id == kLanguage && code == CBN_SELCHANGE && Chosen(window, kLanguage) == 0) {
      Choose(window, kLanguage, 1);
    } else if (id == IDOK) {
      config.IMAGE_VIEWER_ENABLE = Checked(window, kImageViewer);
      config.VERIFY_ENABLE = Checked(window, kVerify);
      config.IDENTIFY_ENABLE = Checked(window, kIdentify);
      config.ENROLL_ENABLE = Checked(window, kEnroll);
      config.REMOVE_ENABLE = Checked(window, kRemove);
      config.DELETE_ALL_ENABLE = Checked(window, kDeleteAll);
      config.CAPTURE_IMAGE_ONLY_ENABLE = Checked(window, kCaptureOnly);
      config.SHOW_APP_NAME = Checked(window, kShowAppName);
      config.SOLUTION_SEL = solution;
      // The text is cut to 255 wide characters before conversion, the same limit the edit
      // enforces.
      SetFwFilter(config, Narrow(TextOf(window.Item(kFirmwareFilter)).substr(0, 255)));
      config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = Checked(window, kCustomerCheck);
      // Only the low 16 bits of the typed code replace those of the stored code, and the high 16
      // bits are kept: stored 0x00120034 with 70000 (0x11170) typed gives 0x00121170.
      const auto typed = static_cast<std::uint32_t>(CustomerCode(TextOf(window.Item(kCustomerCode))));
      const auto kept = static_cast<std::uint32_t>(config.PRODUCT_INFO_CUSTOMER_CODE) & 0xFFFF0000u;
      config.PRODUCT_INFO_CUSTOMER_CODE = static_cast<std::int32_t>(kept | (typed & 0xFFFFu));
      // A list with no selection leaves its field in the record as it was.
      if (const int value = Chosen(window, kFingerNumber); value >= 0) config.ENROLL_FINGER_NUMBER = value;
      // A list value v is shown as "v + 7 times", so the record gets the count itself: value 3,
      // shown as "10 times", stores 10.
      if (const int value = Chosen(window, kTimes); value >= 0) config.ENROLL_TIMES = value + 7;
      if (const int value = Chosen(window, kLanguage); value >= 0) config.UI_LANGUAGE = value;
      config.CONTINUE_VERIFY = Checked(window, kContinueVerify);
      config.CONTINUE_IDENTIFY = Checked(window, kContinueIdentify);
      window.End();
    }
  });
  // One check box: its id, caption, dialog-unit box and whether it is drawn over the window's
  // bitmap.
  struct BoxSpec {
    int id;
    const wchar_t* text;
    int x, y, width, height;
    bool transparent;  // drawn over the window's bitmap, else in the system's colours
  };
  const BoxSpec boxes[] = {
      {kImageViewer, L"Image Viewer Enable", 12, 27, 83, 10, true},
      {kVerify, L"Verify Enable", 12, 42, 57, 10, true},
      {kIdentify, L"Identify Enable", 12, 57, 63, 10, true},
      {kEnroll, L"Enroll Enable", 12, 72, 57, 10, false},
      {kCaptureOnly, L"Capture Image Only Enable", 12, 86, 103, 10, true},
      {kCustomerCheck, L"Customer code check - Customer Code : ", 154, 41, 138, 10, false},
      {kRemove, L"Remove Enable", 154, 56, 64, 10, false},
      {kDeleteAll, L"Delete All Enable", 226, 56, 69, 10, false},
      {kShowAppName, L"Show App Name", 154, 71, 69, 10, false},
      {kContinueVerify, L"Continuous Verify", 154, 86, 73, 10, false},
      {kContinueIdentify, L"Continuous Identify", 239, 86, 79, 10, false},
  };
  for (const BoxSpec& box : boxes) {
    const Placed at = Units(box.x, box.y, box.width, box.height);
    dialog.Add(L"BUTTON", box.text, box.id, at.x, at.y, at.width, at.height, BS_AUTOCHECKBOX | WS_TABSTOP);
    if (box.transparent) dialog.MarkTransparent(box.id);
  }
  auto addList = [&](int id, int x, int y, int width, const std::vector<std::pair<std::wstring, int>>& entries) {
    // The height of 80 dialog units is the list's room when dropped, not the closed box's height.
    const Placed at = Units(x, y, width, 80);
    HWND list =
        dialog.Add(L"COMBOBOX", L"", id, at.x, at.y, at.width, at.height, CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL);
    for (const auto& [text, value] : entries) {
      const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      SendMessageW(list, CB_SETITEMDATA, index, value);
    }
    // The first entry stays selected until the record's value is chosen further down.
    SendMessageW(list, CB_SETCURSEL, 0, 0);
  };
  addList(kSolution, 12, 102, 136,
          {{L"select solution", 0},
           {L"RV + KEST MSC", 1},
           {L"RV + KEST PCSC", 2},
           {L"RV + TOLM MSC", 3},
           {L"KEST + KEST MSC", 4},
           {L"KEST + KEST PCSC", 5}});
  addList(kLanguage, 154, 26, 64, {{L"Language", 0}, {L"English", 1}, {L"\u65e5\u672c\u8a9e", 2}});
  addList(kFingerNumber, 154, 101, 110,
          {{L"select enroll finger number", 0},
           {L"one finger", 1},
           {L"two finger", 2},
           {L"three finger", 3},
           {L"four finger", 4},
           {L"five finger", 5}});
  std::vector<std::pair<std::wstring, int>> times = {{L"select times", 0}};
  // The entries read "8 times" through "16 times" and carry the values 1 to 9.
  for (int value = 1; value <= 9; ++value) times.emplace_back(std::to_wstring(value + 7) + L" times", value);
  addList(kTimes, 270, 101, 80, times);
  // One line up to the field: the system's dialog font is wider than the
  // width the label was laid out for, and a wrapped label loses its second line.
  const Placed fwLabel = Units(14, 124, 56, 8);
  // The label is drawn on one line and widened later by FitTexts if its text needs more room.
  dialog.Add(L"STATIC", L"Firmware Type : ", 0, fwLabel.x, fwLabel.y, fwLabel.width, fwLabel.height + 4,
             SS_LEFTNOWORDWRAP);
  const Placed example = Units(186, 124, 132, 8);
  dialog.Add(L"STATIC", L"EX : JC, US, TB", 0, example.x, example.y, example.width, example.height + 4, 0);
  const Placed filter = Units(70, 121, 112, 14);
  dialog.Add(L"EDIT", Wide(FwFilterText(config)), kFirmwareFilter, filter.x, filter.y, filter.width, filter.height,
             ES_AUTOHSCROLL | WS_TABSTOP);
  // The 255-character cap matches the cut made on APPLY.
  SendMessageW(dialog.Item(kFirmwareFilter), EM_LIMITTEXT, 255, 0);
  const Placed code = Units(295, 39, 53, 14);
  // The field shows only the low 16 bits, in decimal: 0x00120034 shows as 52.
  const auto low = static_cast<std::uint32_t>(config.PRODUCT_INFO_CUSTOMER_CODE) & 0xFFFFu;
  dialog.Add(L"EDIT", std::to_wstring(low), kCustomerCode, code.x, code.y, code.width, code.height,
             ES_AUTOHSCROLL | WS_TABSTOP);
  const Placed bottomStrip = Units(0, 161, 358, 14);
  dialog.SetStrips(Rect(Units(0, 0, 358, 20)), Rect(bottomStrip));
  // Both buttons as high as APPLY's template, just above the bottom strip,
  // each half the width.
  const int buttonHeight = Units(0, 0, 1, 20).height;
  // Unlike the prompt's 5 pixels, the settings buttons sit 2 pixels above the bottom strip.
  const int buttonTop = client.height - bottomStrip.height - buttonHeight - 2;
  dialog.AddSilverButton(L"APPLY", IDOK, 0, buttonTop, client.width / 2, buttonHeight);
  dialog.AddSilverButton(L"IGNORE", IDCANCEL, client.width / 2, buttonTop, client.width - client.width / 2,
                         buttonHeight);

  // Fitting runs once every control exists, since each one's room depends on its neighbours.
  FitTexts(dialog, client.width);

  // What the record holds now.
  Check(dialog, kImageViewer, config.IMAGE_VIEWER_ENABLE != 0);
  Check(dialog, kVerify, config.VERIFY_ENABLE != 0);
  Check(dialog, kIdentify, config.IDENTIFY_ENABLE != 0);
  Check(dialog, kEnroll, config.ENROLL_ENABLE != 0);
  Check(dialog, kRemove, config.REMOVE_ENABLE != 0);
  Check(dialog, kDeleteAll, config.DELETE_ALL_ENABLE != 0);
  Check(dialog, kShowAppName, config.SHOW_APP_NAME != 0);
  Check(dialog, kCaptureOnly, config.CAPTURE_IMAGE_ONLY_ENABLE != 0);
  Check(dialog, kContinueVerify, config.CONTINUE_VERIFY != 0);
  Check(dialog, kContinueIdentify, config.CONTINUE_IDENTIFY != 0);
  Check(dialog, kCustomerCheck, config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE != 0);
  // A stored solution outside 0 to 5 leaves the heading selected and solution at 0.
  if (config.SOLUTION_SEL >= 0 && config.SOLUTION_SEL <= 5) solution = config.SOLUTION_SEL;
  Choose(dialog, kSolution, solution);
  // Selecting an entry from code sends no CBN_SELCHANGE, so the firmware field's state is set here
  // directly.
  enableFirmware(dialog);
  Choose(dialog, kFingerNumber, config.ENROLL_FINGER_NUMBER);
  // The subtraction is done in 64 bits so it cannot overflow for any stored value; only counts 7
  // to 16 select an entry, and otherwise "select times" stays.
  const std::int64_t timesValue = std::int64_t{config.ENROLL_TIMES} - 7;
  if (timesValue >= 0 && timesValue <= 9) Choose(dialog, kTimes, static_cast<int>(timesValue));
  // A stored language of 0 selects the heading; the switch to English in the handler runs only on
  // a change made in the dialog.
  Choose(dialog, kLanguage, config.UI_LANGUAGE);
  // The dependents start disabled when capture-only is set, matching what a click on its box would
  // do.
  if (config.CAPTURE_IMAGE_ONLY_ENABLE != 0)
    for (int dependent : captureDependents) EnableWindow(dialog.Item(dependent), FALSE);
  // The customer code can be edited only while its check box is set.
  EnableWindow(dialog.Item(kCustomerCode), config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE != 0);
  dialog.Run();
}

bool StartProcess(const std::wstring& program, std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return false;
  // The new process is not waited on, so both handles are closed at once; the process keeps
  // running.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

ProcessStarter& Starter() {
  // A function-local static, so the default exists on first use; SetProcessStarter replaces it
  // through this reference.
  static ProcessStarter starter = &StartProcess;
  return starter;
}

// Held from a successful restart until this process ends: the new instance
// may wait on it for this one to go.
std::unique_ptr<InstanceLock>& HeldRestartLock() {
  // Empty until a restart has started the new instance; it then owns the lock until the process
  // exits.
  static std::unique_ptr<InstanceLock> lock;
  return lock;
}

// Starts this program again with "--Restart" and closes `owner`; nothing when
// another instance is restarting (this one then waits for it to end).
void Restart(HWND owner) {
  // A restart has already been started from this process, so nothing more is done.
  if (HeldRestartLock()) return;
  auto lock = std::make_unique<InstanceLock>(JoinPath(RuntimeFolder(), "YOUR_RESTART-MUTEX_NAME"));
  // The lock is held elsewhere: Take is called and, when it succeeds, the lock is released at
  // once; nothing is started.
  if (lock->TryTake() != InstanceLock::Attempt::Taken) {
    if (lock->Take()) lock->Release();
    return;
  }
  const std::wstring program = Wide(ExecutablePath());
  // The program's path quoted as one argument, whatever spaces it holds.
  std::wstring command = L"\"" + program + L"\" --Restart";
  if (!Starter()(program, command)) {
    lock->Release();  // this instance keeps running; a later restart may try again
    return;
  }
  // The lock is kept in the static so it stays held after this function returns, then the owner is
  // asked to close.
  HeldRestartLock() = std::move(lock);
  PostMessageW(owner, WM_CLOSE, 0, 0);
}

}  // namespace

// An empty starter restores the default CreateProcessW start.
void SetProcessStarter(ProcessStarter starter) { Starter() = starter ? std::move(starter) : &StartProcess; }

void RunSettingsSequence(HWND owner, ConfigRecord& record) {
  // The settings are reached only through the password prompt.
  if (!PasswordAccepted(owner)) return;
  // Whichever way the settings dialog closes, the record is saved and the
  // tool restarts; a save that fails says why and the tool keeps running
  // rather than restart on the old file.
  EditSettings(owner, record);
  if (!SaveStationConfig(record)) return;
  Restart(owner);
}

}  // namespace dactyl::station::win32
