// The Windows main window through a whole session on its virtual reader:
// each test opens the real window, clicks its buttons (BM_CLICK), sends it
// keys, dropped files and device changes, and checks the status line, the
// enabled buttons, the bars and the image, as the operator would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "simulator/server/virtual_reader.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/core/config_utility.h"
#include "station/core/tool_text.h"
#include "station/core/password_store.h"
#include "station/win32/control_ids.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/screenshot.h"
#include "station/controller/setting_sequence.h"
#include "station/core/settings_form.h"
#include "station/win32/setting_dialogs.h"
#include "station/win32/main_window.h"
#include "station/win32/virtual_panel.h"
#include "station/win32/virtual_station.h"
#include "station/win32/wide_text.h"
#include "station/win32/windows_api.h"
// After windows.h: the layout of a dropped-files block.
#include <shlobj.h>

namespace dactyl::station::win32 {
namespace {

// Only a hang guard: every wait ends on what it waits for.
constexpr std::chrono::seconds kHangGuard{60};

std::string English(int key) { return LoadUiText(UI_LANGUAGE_ENGLISH, key); }

class StationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    m_home = std::filesystem::temp_directory_path() / ("dactylstation-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_home);
    Start();
  }

  // A fresh virtual run in the folder "virtual" of m_home, and its window.
  void Start() {
    SetProcessVariable(kVirtualRunVariable, PathToUtf8(m_home / "virtual"));
    m_station = std::make_unique<VirtualStation>(0, false);
    m_window = std::make_unique<MainWindow>();
    ASSERT_TRUE(m_window->Create());
    m_window->SetErrorSink([this](const std::string& text, const std::string&) { m_errors.push_back(text); });
    ShowWindow(m_window->Handle(), SW_SHOWNOACTIVATE);
    m_panel = std::make_unique<VirtualPanel>(m_station->Reader());
    ASSERT_TRUE(m_panel->Create(0, 0));
  }

  void TearDown() override {
    if (m_window && !m_window->Closed()) m_window->Close();
    if (m_window && m_window->Controller().Dll().CloseDevice != nullptr) m_window->Controller().Dll().CloseDevice();
    m_panel.reset();
    m_window.reset();
    m_station.reset();
    std::error_code error;
    std::filesystem::remove_all(m_home, error);
  }

  // Runs the window's messages until `done` holds (false after the guard).
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kHangGuard;
    for (;;) {
      MSG message{};
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (m_window->PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      // Woken by the next message, or soon to look at the condition again.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }
  bool StatusBecomes(const std::string& text) {
    const bool shown = PumpUntil([&] { return m_window->StatusText() == text; });
    if (!shown) ADD_FAILURE() << "the status line reads \"" << m_window->StatusText() << "\", not \"" << text << "\"";
    return shown;
  }
  bool FlowEnds() {
    return PumpUntil([&] { return !m_window->Controller().FlowRunning(); });
  }

  bool Enabled(int id) const { return IsWindowEnabled(m_window->Button(id)) != 0; }
  bool Shown(int id) const { return IsWindowVisible(m_window->Button(id)) != 0; }
  // A click as the mouse gives it: only an enabled button takes it.
  void Click(int id) {
    ASSERT_TRUE(Enabled(id)) << "button " << id << " is disabled";
    SendMessageW(m_window->Button(id), BM_CLICK, 0, 0);
  }
  void ClickPanel(int id) { SendMessageW(GetDlgItem(m_panel->Handle(), id), BM_CLICK, 0, 0); }

  std::filesystem::path m_home;
  std::unique_ptr<VirtualStation> m_station;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<VirtualPanel> m_panel;
  std::vector<std::string> m_errors;
};

TEST_F(StationWindowTest, EnrolVerifyIdentifyRemoveAndSaveTheImage) {
  // The virtual run's settings: five rows of eight steps, every column.
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  EXPECT_EQ(m_window->Alarm(), 0);  // the green light
  for (int row = 0; row < 5; ++row) {
    EXPECT_TRUE(Shown(kIdEnroll1 + row));
    EXPECT_FALSE(Enabled(kIdEnroll1 + row));  // the card is off
    EXPECT_EQ(m_window->ProgressPosition(row + 1), 0);
  }
  EXPECT_EQ(m_window->ProgressSteps(), 8);
  EXPECT_EQ(m_window->Caption(kIdCardPower), English(TXT_TURN_ON));

  Click(kIdCardPower);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdEnroll1); }));
  EXPECT_EQ(m_window->Caption(kIdCardPower), English(TXT_TURN_OFF));
  EXPECT_FALSE(Enabled(kIdVerify1));

  // Enrolment: eight presses by the virtual finger, each step on the bar.
  m_station->Reader().set_auto_press(1);
  Click(kIdEnroll1);
  EXPECT_FALSE(Enabled(kIdEnroll1 + 1));  // locked while the flow runs
  ASSERT_TRUE(StatusBecomes(English(TXT_ENROLL_DONE)));
  ASSERT_TRUE(FlowEnds());
  m_station->Reader().set_auto_press(std::nullopt);
  EXPECT_EQ(m_window->ProgressPosition(1), 8);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdVerify1); }));
  EXPECT_FALSE(Enabled(kIdEnroll1));
  EXPECT_TRUE(Enabled(kIdRemove1));
  int width = 0;
  int height = 0;
  std::vector<unsigned char> image;
  ASSERT_TRUE(m_window->CopyImage(width, height, image));
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 160);

  // Identify, with finger 1 pressed on the Virtual finger panel.
  Click(kIdIdentify);
  ASSERT_TRUE(StatusBecomes(English(TXT_PRESS_FINGER)));
  ClickPanel(VirtualPanel::kIdFinger1);
  EXPECT_EQ(m_panel->Status(), L"Finger 1 is on the sensor");
  ASSERT_TRUE(StatusBecomes(English(TXT_FINGER_1_MATCHED)));
  ASSERT_TRUE(FlowEnds());
  ClickPanel(VirtualPanel::kIdLift);

  // Verify row 1.
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdVerify1); }));
  Click(kIdVerify1);
  ASSERT_TRUE(StatusBecomes(English(TXT_PRESS_FINGER)));
  ClickPanel(VirtualPanel::kIdFinger1);
  ASSERT_TRUE(StatusBecomes(English(TXT_MATCHED)));
  ASSERT_TRUE(FlowEnds());
  ClickPanel(VirtualPanel::kIdLift);

  // The image shown is saved as a bitmap in the tool's folder.
  const std::string saved = m_window->SaveViewImage();
  ASSERT_FALSE(saved.empty());
  std::FILE* file = _wfopen(PathFromUtf8(saved).c_str(), L"rb");
  ASSERT_NE(file, nullptr);
  char magic[2] = {};
  EXPECT_EQ(std::fread(magic, 1, 2, file), 2u);
  std::fclose(file);
  EXPECT_EQ(std::string(magic, 2), "BM");

  // Remove row 1: the bar shows 0 and the row can be enrolled again.
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdRemove1); }));
  Click(kIdRemove1);
  ASSERT_TRUE(FlowEnds());
  ASSERT_TRUE(PumpUntil([&] { return m_window->ProgressPosition(1) == 0 && Enabled(kIdEnroll1); }));
  EXPECT_FALSE(Enabled(kIdVerify1));
  EXPECT_FALSE(Enabled(kIdRemove1));
  EXPECT_TRUE(m_errors.empty());
}

TEST_F(StationWindowTest, EscapeWaitsForTheFlowAndEnterCloses) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  Click(kIdCardPower);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdIdentify); }));
  Click(kIdIdentify);
  ASSERT_TRUE(StatusBecomes(English(TXT_PRESS_FINGER)));
  // A stray key must not end the tool in the middle of a flow.
  PostMessageW(m_window->Button(kIdIdentify), WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PumpUntil([&] { return true; }));
  EXPECT_FALSE(m_window->Closed());
  Click(kIdCancel);
  ASSERT_TRUE(StatusBecomes("identify process terminated"));
  ASSERT_TRUE(FlowEnds());
  PostMessageW(m_window->Button(kIdIdentify), WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(PumpUntil([&] { return m_window->Closed(); }));
}

// The close button and the end of the session during an enrolment: the run
// ends as Cancel ends it and deletes its half-filled slot before the window
// goes; the close button's window says meanwhile why it has not gone yet.
TEST_F(StationWindowTest, TheToolsEndDuringAnEnrolmentDeletesItsHalfFilledSlot) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  Click(kIdCardPower);
  ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdEnroll1); }));
  const auto templates = [&](int finger) {
    return m_station->Reader().card().snapshot().templates[static_cast<std::size_t>(finger - 1)];
  };
  for (const bool sessionEnds : {false, true}) {
    SCOPED_TRACE(sessionEnds ? "the session ends" : "the close button");
    if (m_window->Closed()) {
      m_window = std::make_unique<MainWindow>();
      ASSERT_TRUE(m_window->Create());
      ShowWindow(m_window->Handle(), SW_SHOWNOACTIVATE);
      ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
      Click(kIdCardPower);
      ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdEnroll1 + 1); }));
    }
    const int row = sessionEnds ? 2 : 1;
    Click(kIdEnroll1 + row - 1);
    ASSERT_TRUE(StatusBecomes(English(TXT_PRESS_FINGER)));
    ClickPanel(VirtualPanel::kIdFinger1);
    ASSERT_TRUE(PumpUntil([&] { return m_window->ProgressPosition(row) == 1; }));
    ClickPanel(VirtualPanel::kIdLift);
    ASSERT_TRUE(StatusBecomes(English(TXT_PRESS_FINGER)));
    ASSERT_EQ(templates(row), 1);
    if (sessionEnds) {
      EXPECT_EQ(SendMessageW(m_window->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
      SendMessageW(m_window->Handle(), WM_ENDSESSION, TRUE, 0);
      EXPECT_TRUE(m_window->Closed());  // the session ends once the message returns
    } else {
      Click(kIdClose);
      EXPECT_FALSE(m_window->Closed());
      EXPECT_EQ(m_window->StatusText(), LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CLOSING));
      ASSERT_TRUE(PumpUntil([&] { return m_window->Closed(); }));
    }
    EXPECT_FALSE(m_window->Controller().WorkersRunning());
    EXPECT_EQ(templates(row), 0);
  }
}

TEST_F(StationWindowTest, WindowMenuDroppedFilesAndAReaderThatComesAndGoes) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  // The window menu's about entry: string 101.
  HMENU menu = GetSystemMenu(m_window->Handle(), FALSE);
  wchar_t about[128] = {};
  ASSERT_GT(GetMenuStringW(menu, kAboutCommand, about, 128, MF_BYCOMMAND), 0);
  EXPECT_EQ(Narrow(about), LoadUiString(kAboutMenuStringId));

  // Files dropped on the window stand in for the sensor's images.
  const std::wstring dropped = (m_home / L"dropped.bmp").wstring();
  const std::size_t bytes = sizeof(DROPFILES) + (dropped.size() + 2) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, bytes);
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  std::copy(dropped.begin(), dropped.end(), reinterpret_cast<wchar_t*>(files + 1));
  GlobalUnlock(memory);
  PostMessageW(m_window->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  ASSERT_TRUE(PumpUntil([&] { return !m_window->Controller().State().m_signals.droppedImages.Paths().empty(); }));
  EXPECT_EQ(m_window->Controller().State().m_signals.droppedImages.Paths(),
            std::vector<std::string>{PathToUtf8(m_home / L"dropped.bmp")});

  // Unplugged on the panel: the window says the reader is missing.
  ClickPanel(VirtualPanel::kIdUnplug);
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_MISSING)));
  EXPECT_NE(m_window->Alarm(), 0);
  EXPECT_FALSE(Enabled(kIdCardPower));
  // Plugged in again, announced by the system's device-change message.
  ClickPanel(VirtualPanel::kIdPlug);
  SendMessageW(m_window->Handle(), WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  EXPECT_EQ(m_window->Alarm(), 0);
  EXPECT_TRUE(Enabled(kIdCardPower));
}

// The settings password on Windows: a salted PBKDF2-SHA256 hash whose file
// names its scheme and cost; a file the tool cannot trust refuses everything.
TEST(PasswordStoreWin32, StoresATaggedSaltedHashAndChecksAgainstIt) {
  std::random_device random;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("dactylstation-password-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  const PasswordStore store(PathToUtf8(folder));
  EXPECT_TRUE(store.Verify(kDefaultSettingsPassword));  // no file yet: the default
  std::string why;
  ASSERT_TRUE(store.Set("new secret", &why)) << why;
  std::FILE* file = _wfopen(PathFromUtf8(store.FilePath()).c_str(), L"rb");
  ASSERT_NE(file, nullptr);
  char text[200] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string stored(text, length);
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$600000$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("new secret"), std::string::npos);
  EXPECT_TRUE(store.Verify("new secret"));
  EXPECT_FALSE(store.Verify("new secreT"));
  EXPECT_FALSE(store.Verify(kDefaultSettingsPassword));
  // Rows: what the file holds instead, each refusing even the right password.
  for (const std::string& content : {std::string("not a hash\n"), std::string("argon2id$1$00$00\n"),
                                     stored.substr(0, stored.find('$', 14)) + "$zz$zz\n",
                                     "pbkdf2-sha256$99999999" + stored.substr(stored.find('$', 14))}) {
    file = _wfopen(PathFromUtf8(store.FilePath()).c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
    EXPECT_FALSE(store.Verify("new secret")) << content;
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
}

// What the settings tests do inside the prompt's and the dialog's own
// message loops: a thread timer runs there, one step a tick.
struct SettingsScript {
  enum class Finish { Buttons, EnterInPrompt, EnterInSettings };
  Finish finish = Finish::Buttons;
  int step = 0;
  std::wstring wrongMessage;
  std::wstring screenshots;  // the folder for pictures of the pop-ups, or empty
  bool captured = false;
};
SettingsScript* g_script = nullptr;

// Copies what the screen shows of `window`'s client area into a PNG, through the tool's own writer.
void CaptureWindow(HWND window, const std::wstring& path);

HWND Shown(const wchar_t* title) {
  HWND window = FindWindowW(L"DactylStationModal", title);
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}
std::wstring TextOf(HWND window) {
  wchar_t text[128] = {};
  GetWindowTextW(window, text, 128);
  return text;
}
// A key as the keyboard gives it, to the control that has the focus.
void PressKey(HWND control, WPARAM key) {
  PostMessageW(control, WM_KEYDOWN, key, 0);
  PostMessageW(control, WM_KEYUP, key, 0);
}

void CALLBACK SettingsStep(HWND, UINT, UINT_PTR, DWORD) {
  SettingsScript& script = *g_script;
  using Finish = SettingsScript::Finish;
  if (script.step <= 1) {
    HWND prompt = Shown(L"PASS WORD");
    if (prompt == nullptr) return;
    HWND field = GetDlgItem(prompt, IDC_PROMPT_PASSWORD);
    HWND message = GetDlgItem(prompt, IDC_PROMPT_MESSAGE);
    if (script.step == 0) {
      // A wrong password: checked off the UI thread, the prompt says so meanwhile.
      SetWindowTextW(field, L"not the password");
      SendMessageW(GetDlgItem(prompt, IDC_PROMPT_ENTER), BM_CLICK, 0, 0);
      EXPECT_EQ(TextOf(message), Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CHECKING_PASSWORD)));
      ++script.step;
    } else if (script.step == 1) {
      if (TextOf(message) != L"Password is incorrect") return;  // still checking
      script.wrongMessage = TextOf(message);
      EXPECT_EQ(TextOf(field), L"not the password");  // what was typed stays
      if (!script.screenshots.empty()) CaptureWindow(prompt, script.screenshots + L"\\windows_password.png");
      SetWindowTextW(field, Wide(kDefaultSettingsPassword).c_str());
      if (script.finish == Finish::EnterInPrompt) {
        // The keyboard's Enter closes the prompt without checking.
        SetFocus(field);
        PressKey(field, VK_RETURN);
        script.step = 3;
      } else {
        SendMessageW(GetDlgItem(prompt, IDC_PROMPT_ENTER), BM_CLICK, 0, 0);
        ++script.step;
      }
    }
  } else if (script.step == 2 || script.step == 3) {
    HWND dialog = Shown(L"Setting");
    if (dialog == nullptr) return;
    if (!script.screenshots.empty() && !script.captured) {
      script.captured = true;
      UpdateWindow(dialog);
      return;  // painted by the next tick
    }
    if (!script.screenshots.empty()) CaptureWindow(dialog, script.screenshots + L"\\windows_settings.png");
    // Japanese from now on (the third entry of the language list).
    SendMessageW(GetDlgItem(dialog, IDC_LANGUAGE), CB_SETCURSEL, 2, 0);
    if (script.finish == Finish::EnterInSettings) {
      // The keyboard's Enter closes the dialog without applying.
      HWND box = GetDlgItem(dialog, IDC_VERIFY_ENABLE);
      SetFocus(box);
      PressKey(box, VK_RETURN);
    } else {
      SendMessageW(GetDlgItem(dialog, IDC_APPLY), BM_CLICK, 0, 0);
    }
    script.step = 4;
  }
}

class StationSettingsTest : public StationWindowTest {
 protected:
  // A restart holds the lock until the process ends: the next test starts free.
  void TearDown() override {
    StationWindowTest::TearDown();
    ReleaseRestartLock();
  }
  // Setting, then the script; true when the tool restarted.
  bool RunSetting(SettingsScript& script) {
    SetProcessStarter([&](const std::wstring& program, std::wstring& command) {
      m_startedProgram = program;
      m_startedCommand = command;
      return true;
    });
    g_script = &script;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &SettingsStep);
    // The click returns once the prompt and the dialog have ended.
    Click(kIdSetting);
    KillTimer(nullptr, timer);
    g_script = nullptr;
    SetProcessStarter(nullptr);
    return !m_startedCommand.empty();
  }
  ConfigRecord Saved() {
    ConfigRecord saved;
    EXPECT_EQ(CConfigUtility::LoadConfig(&saved, ConfigFileName(), StationFolder(), CONFIG_SCRAMBLE_WORD), 1);
    return saved;
  }
  std::wstring m_startedProgram;
  std::wstring m_startedCommand;
};

TEST_F(StationSettingsTest, SettingsBehindThePasswordAreSavedAndTheToolRestarts) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  SettingsScript script;
  script.screenshots = Wide(EnvironmentText("STATION_SCREENSHOTS"));
  ASSERT_TRUE(RunSetting(script));
  EXPECT_EQ(script.wrongMessage, L"Password is incorrect");
  EXPECT_EQ(script.step, 4);
  // Saved, then this very program started again with "--Restart", and the
  // window closes for it.
  EXPECT_EQ(m_startedProgram, Wide(ExecutablePath()));
  EXPECT_EQ(m_startedCommand, L"\"" + Wide(ExecutablePath()) + L"\" --Restart");
  ASSERT_TRUE(PumpUntil([&] { return m_window->Closed(); }));
  EXPECT_EQ(Saved().UI_LANGUAGE, UI_LANGUAGE_JAPANESE);
}

// The keyboard's Enter does what the Linux window's does: in the prompt it
// closes without checking (no settings, nothing saved, no restart); in the
// settings dialog it closes without applying (the settings are saved as they
// were, and the tool restarts).
TEST_F(StationSettingsTest, EnterClosesThePromptWithoutCheckingAndTheSettingsWithoutApplying) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  const std::filesystem::path config = PathFromUtf8(JoinPath(StationFolder(), ConfigFileName()));
  const auto written = std::filesystem::last_write_time(config);
  SettingsScript inPrompt;
  inPrompt.finish = SettingsScript::Finish::EnterInPrompt;
  EXPECT_FALSE(RunSetting(inPrompt));
  EXPECT_EQ(inPrompt.step, 3);  // the settings dialog never showed
  EXPECT_FALSE(m_window->Closed());
  EXPECT_EQ(std::filesystem::last_write_time(config), written);

  SettingsScript inSettings;
  inSettings.finish = SettingsScript::Finish::EnterInSettings;
  ASSERT_TRUE(RunSetting(inSettings));
  EXPECT_EQ(inSettings.step, 4);
  ASSERT_TRUE(PumpUntil([&] { return m_window->Closed(); }));
  EXPECT_EQ(Saved(), PreparedVirtualConfig());  // Japanese was chosen, not applied
}

// The about box's one button reads the tool's own text.
HWND g_aboutBox = nullptr;
std::wstring g_aboutButton;
void CALLBACK CloseAboutBox(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowW(L"#32770", Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_TITLE)).c_str());
  if (box == nullptr || g_aboutBox != nullptr) return;
  g_aboutBox = box;
  g_aboutButton = TextOf(GetDlgItem(box, IDOK));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(StationWindowTest, TheAboutBoxButtonReadsTheToolsText) {
  ASSERT_TRUE(StatusBecomes(English(TXT_DEVICE_READY)));
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &CloseAboutBox);
  SendMessageW(m_window->Handle(), WM_SYSCOMMAND, kAboutCommand, 0);
  KillTimer(nullptr, timer);
  ASSERT_NE(g_aboutBox, nullptr);
  EXPECT_EQ(g_aboutButton, Wide(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_ABOUT_BUTTON)));
  EXPECT_EQ(g_aboutButton, L"\u78ba\u5b9a");
}

// Pictures of the Windows tool for scripts/screenshots.sh (STATION_SCREENSHOTS
// names their folder; without it the test has nothing to do).
class StationWindowPictures : public StationWindowTest {
 protected:
  void SetUp() override {}
  void Open(const ConfigRecord& config) {
    std::random_device random;
    m_home = std::filesystem::temp_directory_path() / ("dactylstation-pictures-" + std::to_string(random()));
    std::filesystem::create_directories(m_home / "virtual");
    ASSERT_TRUE(SaveStationConfig(config, PathToUtf8(m_home / "virtual")));
    Start();
  }
  void Close() {
    TearDown();
    m_window.reset();
    m_panel.reset();
    m_station.reset();
  }
  void Picture(const std::wstring& name) {
    // The status light takes its first steps, as in the tool's own screenshot.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    std::string why;
    ASSERT_TRUE(SaveScreenshot(*m_window, m_panel.get(), m_folder + L"\\" + name, &why)) << why;
  }
  std::wstring m_folder = Wide(EnvironmentText("STATION_SCREENSHOTS"));
};

TEST_F(StationWindowPictures, Render) {
  if (m_folder.empty()) GTEST_SKIP() << "STATION_SCREENSHOTS names no folder";
  for (const int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
    const std::wstring tag = language == UI_LANGUAGE_ENGLISH ? L"en" : L"ja";
    ConfigRecord config = PreparedVirtualConfig();
    config.UI_LANGUAGE = language;
    Open(config);
    ASSERT_TRUE(StatusBecomes(LoadUiText(language, TXT_DEVICE_READY)));
    Picture(L"windows_" + tag + L"_idle.png");
    // Mid-enrolment: three steps done, the card waits for the finger.
    Click(kIdCardPower);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdEnroll1); }));
    m_station->Reader().set_auto_press(1);
    Click(kIdEnroll1);
    ASSERT_TRUE(PumpUntil([&] { return m_window->ProgressPosition(1) >= 3; }));
    m_station->Reader().set_auto_press(std::nullopt);
    ASSERT_TRUE(StatusBecomes(LoadUiText(language, TXT_PRESS_FINGER)));
    Picture(L"windows_" + tag + L"_enrolling.png");
    Click(kIdCancel);
    ASSERT_TRUE(FlowEnds());
    Close();

    config.CAPTURE_IMAGE_ONLY_ENABLE = 1;
    Open(config);
    ASSERT_TRUE(PumpUntil([&] { return Enabled(kIdSingleImage); }));
    Picture(L"windows_" + tag + L"_capture_only_idle.png");
    Close();
  }
}

void CaptureWindow(HWND window, const std::wstring& path) {
  // The client area: without a window manager (Xvfb) the frame is not drawn.
  RECT box{};
  GetClientRect(window, &box);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&box), 2);
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  WindowDc screen(nullptr);
  MemoryDc memory(screen.get());
  GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(screen.get(), width, height));
  {
    Selected chosen(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen.get(), box.left, box.top, SRCCOPY);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  // Grey pixels saved through the core's bitmap writer would lose the
  // colours; the picture goes through the screenshot's PNG writer instead.
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (std::uint32_t p : pixels) {
    rgb.push_back(static_cast<unsigned char>((p >> 16) & 0xFF));
    rgb.push_back(static_cast<unsigned char>((p >> 8) & 0xFF));
    rgb.push_back(static_cast<unsigned char>(p & 0xFF));
  }
  std::string why;
  EXPECT_TRUE(SavePicture(path, width, height, rgb, &why)) << why;
}

}  // namespace
}  // namespace dactyl::station::win32
