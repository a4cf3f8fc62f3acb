/*
 * Builds the Windows side of the Setting button: a modal password prompt, a modal settings dialog
 * and the start of a new instance. The prompt passes what is typed to a PasswordCheck. The
 * dialog's controls are laid out from the SettingRows table and are read and written by a
 * SettingsForm. PromptWindow and SettingsControls adapt a ModalWindow to the interfaces the core
 * code calls, so the check and the form never handle window handles themselves. The check is
 * attached only while the prompt runs. Processes are started through a ProcessStarter that can be
 * replaced.
 */
#include "station/win32/setting_dialogs.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "station/controller/setting_sequence.h"
#include "station/core/settings_form.h"
#include "station/core/station_paths.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/layout.h"
#include "station/win32/modal_window.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

// The prompt's silver buttons write dark grey; the settings dialog's blue.
constexpr COLORREF kPromptCaptionColor = RGB(50, 50, 50);
// Splits a 0xRRGGBB value, with red in the highest of its three bytes, into the three arguments
// RGB expects.
constexpr COLORREF kSettingsCaptionColor =
    RGB((kSettingsCaptionRgb >> 16) & 0xFF, (kSettingsCaptionRgb >> 8) & 0xFF, kSettingsCaptionRgb & 0xFF);

// The windows keep their resources' dialog-unit layout.
RECT Rect(const Box& box) { return RECT{box.x, box.y, box.x + box.width, box.y + box.height}; }
Box Units(const DialogBox& box) { return DialogUnits(box.x, box.y, box.width, box.height); }

// The buffer is one longer than the text for the terminator GetWindowTextW writes. It is then cut
// to the count the call returns, so the result holds no trailing null.
std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Zeroes the characters in place before the string is freed; SecureZeroMemory is not optimised
// away the way a plain memset can be.
void Wipe(std::wstring& secret) {
  if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
}

// The prompt as the password check sees it.
class PromptWindow : public PasswordPrompt {
 public:
  explicit PromptWindow(ModalWindow& window) : m_window(window) {}
  void ShowMessage(int alarm, const std::string& text) override { m_window.SetMessage(alarm, Wide(text)); }
  // The field is emptied before the window ends, so the accepted password does not stay in the
  // control's text.
  void CloseAccepted() override {
    SetWindowTextW(m_window.Item(IDC_PROMPT_PASSWORD), L"");
    m_window.End();
  }

 private:
  ModalWindow& m_window;
};

// The settings dialog's controls as the form sees them.
class SettingsControls : public FormControls {
 public:
  explicit SettingsControls(const ModalWindow& window) : m_window(window) {}
  bool Checked(int id) const override { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void SetChecked(int id, bool on) override {
    SendMessageW(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // Each list entry carries its value as item data, so the value is returned rather than the
  // position; with no selection the result is nullopt.
  std::optional<int> Chosen(int id) const override {
    const LRESULT index = SendMessageW(Item(id), CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) return std::nullopt;
    return static_cast<int>(SendMessageW(Item(id), CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }
  // Selects the first entry whose item data equals value; when none does, the selection is left as
  // it was.
  void Choose(int id, int value) override {
    const LRESULT count = SendMessageW(Item(id), CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      if (SendMessageW(Item(id), CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == value) {
        SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return;
      }
    }
  }
  std::string Text(int id) const override { return Narrow(TextOf(Item(id))); }
  void SetText(int id, const std::string& text) override { SetWindowTextW(Item(id), Wide(text).c_str()); }
  void Enable(int id, bool enabled) override { EnableWindow(Item(id), enabled ? TRUE : FALSE); }

 private:
  HWND Item(int id) const { return m_window.Item(id); }
  const ModalWindow& m_window;
};

// Check boxes and labels whose text is wider than their resource box grow
// into the room up to the next control on their line (or the window's edge);
// the customer code field keeps what six digits need, from its right end.
void FitTexts(ModalWindow& dialog, int clientWidth) {
  // kGap keeps a few pixels between a grown control and its neighbour; kEdge keeps it off the
  // window's right edge.
  constexpr int kGap = 3;
  constexpr int kEdge = 6;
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
    // The control's own font is selected into the window DC, so the measured width matches what
    // the control draws.
    Selected font(screen.get(), reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(screen.get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  };
  HWND code = dialog.Item(IDC_CUSTOMER_CODE);
  const RECT field = boxOf(code);
  // For example, if six digits measure 40 pixels the field needs 52; an 80-pixel field then moves
  // 28 pixels right and narrows to 52, keeping its right edge. It shrinks before the loop so the
  // check box to its left can grow into the freed room.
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
      // Only controls that start further right and overlap this one vertically bound how far it
      // grows.
      if (other != control && g.left > own.left && g.top < own.bottom && g.bottom > own.top)
        limit = std::min<int>(limit, g.left - kGap);
    }
    // For example, a check box at x 20 that wants 170 pixels, with a neighbour starting at x 160,
    // gets limit 157 and width min(170, 137) = 137. Boxes are read afresh each time, so a control
    // already moved counts at its new size.
    MoveWindow(control, own.left, own.top, std::min<int>(wanted, limit - own.left), own.bottom - own.top, FALSE);
  }
}

bool StartProcess(const std::wstring& program, std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // commandLine is passed as a writable buffer because CreateProcessW may modify the command-line
  // string it is given.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return false;
  // The new process is not waited on, so both handles are closed at once; closing them does not
  // end the process.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

ProcessStarter& Starter() {
  // A function-local static, so the default starter exists on first use; SetProcessStarter
  // replaces it through the returned reference.
  static ProcessStarter starter = &StartProcess;
  return starter;
}

}  // namespace

void AskPassword(HWND owner, PasswordCheck& check) {
  const Box client = DialogUnits(0, 0, 310, 103);
  // ENTER hands the typed text to the check and EXIT ends the window; every other id is ignored.
  ModalWindow prompt(owner, L"PASS WORD", client.width, client.height, [&](ModalWindow& window, int id, int) {
    if (id == IDC_PROMPT_EXIT) {
      window.End();
    } else if (id == IDC_PROMPT_ENTER) {
      std::wstring typed = TextOf(window.Item(IDC_PROMPT_PASSWORD));
      std::string utf8 = Narrow(typed);
      // Only the wide copy is zeroed here; the UTF-8 text goes to the check.
      Wipe(typed);
      check.Submit(std::move(utf8));
    }
  });
  PromptWindow shown(prompt);
  const Box label = DialogUnits(64, 32, 48, 8);
  prompt.Add(L"STATIC", L"PASS WORD : ", 0, label.x, label.y, label.width + 20, label.height + 4, 0);
  const Box field = DialogUnits(116, 30, 119, 14);
  HWND edit = prompt.Add(L"EDIT", L"", IDC_PROMPT_PASSWORD, field.x, field.y, field.width, field.height,
                         ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP);
  const Box message = DialogUnits(66, 45, 171, 20);
  prompt.AddMessageLine(IDC_PROMPT_MESSAGE, message.x, message.y, message.width, message.height);
  const Box bottomStrip = DialogUnits(0, 90, 310, 13);
  prompt.SetStrips(Rect(DialogUnits(0, 0, 310, 16)), Rect(bottomStrip));
  // The button row sits above the bottom strip: ENTER the left half, EXIT the rest.
  const int buttonHeight = DialogUnits(0, 0, 1, 20).height;
  const int buttonTop = client.height - bottomStrip.height - buttonHeight - 5;
  prompt.AddSilverButton(L"ENTER", IDC_PROMPT_ENTER, 0, buttonTop, client.width / 2, buttonHeight, kPromptCaptionColor);
  prompt.AddSilverButton(L"EXIT", IDC_PROMPT_EXIT, client.width / 2, buttonTop, client.width - client.width / 2,
                         buttonHeight, kPromptCaptionColor);
  SetFocus(edit);
  // The check can reach the window only between Attach and Detach, which bracket the run; Detach
  // comes before shown and prompt are destroyed.
  check.Attach(shown);
  prompt.Run();
  check.Detach();
  // The typed text does not stay in the hidden window.
  SetWindowTextW(edit, L"");
}

void EditSettings(HWND owner, ConfigRecord& record) {
  const Box client = Units(kSettingsDialogBox);
  // The window is created without a handler because the handler uses form, form needs controls and
  // controls need the window; the handler is set just after.
  ModalWindow dialog(owner, L"Setting", client.width, client.height, nullptr);
  SettingsControls controls(dialog);
  SettingsForm form(controls);
  dialog.SetCommandHandler([&](ModalWindow& window, int id, int code) {
    if (id == IDC_APPLY) {
      // APPLY writes the form into record before closing; IGNORE closes without touching it.
      form.Apply(record);
      window.End();
    } else if (id == IDC_IGNORE) {
      window.End();
    } else if (const SettingRow* row = SettingRowOfControl(id)) {
      if (row->control == FormControl::CheckBox && code == BN_CLICKED) form.Clicked(id);
      if (row->control == FormControl::List && code == CBN_SELCHANGE) form.SelectionChanged(id);
    }
  });
  // The controls in the table's order, which Tab follows.
  for (const SettingRow& row : SettingRows()) {
    const Box at = Units(row.box);
    switch (row.control) {
      case FormControl::CheckBox:
        dialog.Add(L"BUTTON", Wide(row.caption), row.id, at.x, at.y, at.width, at.height, BS_AUTOCHECKBOX | WS_TABSTOP);
        if (row.transparent) dialog.MarkTransparent(row.id);
        break;
      case FormControl::List: {
        // A drop-down list's window is as high as its list when dropped.
        const Box dropped = DialogUnits(row.box.x, row.box.y, row.box.width, 80);
        HWND list = dialog.Add(L"COMBOBOX", L"", row.id, dropped.x, dropped.y, dropped.width, dropped.height,
                               CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL);
        for (const FormItem& item : row.items) {
          const std::wstring text = Wide(item.text);
          // CB_ADDSTRING returns the index where the entry was placed, and the value is attached
          // at that index.
          const LRESULT index = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
          SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), item.value);
        }
        // The first entry stays selected until Load chooses the record's value.
        SendMessageW(list, CB_SETCURSEL, 0, 0);
        break;
      }
      case FormControl::Edit:
        dialog.Add(L"EDIT", L"", row.id, at.x, at.y, at.width, at.height, ES_AUTOHSCROLL | WS_TABSTOP);
        // Text-valued edits accept at most kFwFilterMaxChars characters.
        if (row.value == FormValue::Text) SendMessageW(dialog.Item(row.id), EM_LIMITTEXT, kFwFilterMaxChars, 0);
        break;
      case FormControl::Label: break;
    }
  }
  for (const FormLabel& label : SettingsLabels()) {
    // One line: a wrapped label would lose its second line.
    const Box at = Units(label.box);
    dialog.Add(L"STATIC", Wide(label.text), label.id, at.x, at.y, at.width, at.height + 4, SS_LEFTNOWORDWRAP);
  }
  const Box bottomStrip = Units(kSettingsBottomStrip);
  dialog.SetStrips(Rect(Units(kSettingsTopStrip)), Rect(bottomStrip));
  // Both buttons as high as APPLY's template, just above the bottom strip,
  // each half the width.
  const int buttonHeight = DialogUnits(0, 0, 1, kSettingsApplyTemplate.height).height;
  const int buttonTop = client.height - bottomStrip.height - buttonHeight - kSettingsButtonGapPixels;
  dialog.AddSilverButton(Wide(kApplyCaption), IDC_APPLY, 0, buttonTop, client.width / 2, buttonHeight,
                         kSettingsCaptionColor);
  dialog.AddSilverButton(Wide(kIgnoreCaption), IDC_IGNORE, client.width / 2, buttonTop, client.width - client.width / 2,
                         buttonHeight, kSettingsCaptionColor);

  // Fitting runs once every control exists, since each control's room depends on its neighbours,
  // and before Load fills in the values.
  FitTexts(dialog, client.width);
  form.Load(record);
  dialog.Run();
}

// An empty starter restores the default CreateProcessW start.
void SetProcessStarter(ProcessStarter starter) { Starter() = starter ? std::move(starter) : &StartProcess; }

bool StartNewInstance(HWND owner) {
  const std::wstring program = Wide(ExecutablePath());
  // The program's path quoted as one argument, whatever spaces it holds.
  std::wstring command = L"\"" + program + L"\" " + Wide(kRestartArgument);
  // When the start fails the window stays open. WM_CLOSE is only posted, so the owner closes once
  // its message loop handles it.
  if (!Starter()(program, command)) return false;
  PostMessageW(owner, WM_CLOSE, 0, 0);
  return true;
}

}  // namespace dactyl::station::win32
