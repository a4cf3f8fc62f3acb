// The main window on Windows: a caption-less, skinned window with five finger
// rows (Enroll, Verify, Remove as owner-drawn buttons, a bar and a label
// each), a status line, an image view and a row of command buttons. It draws
// and forwards: every click goes to the StationController, which shows what
// happens through this window's StationView side, always on the UI thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "station/controller/station_controller.h"
#include "station/controller/station_view.h"
#include "station/look/main_captions.h"
#include "station/look/shown_image.h"
#include "station/win32/gdi_handles.h"
#include "station/win32/layout.h"
#include "station/win32/ui_queue.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

class FolderWatch;

class MainWindow : public StationView {
 public:
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window, its controller (which reads Config.dat) and its
  // controls, loads the device libraries and probes the reader. The window
  // is not shown yet.
  bool Create();
  HWND Handle() const { return m_window; }
  // The window class of the tool's main window.
  static const wchar_t* ClassName();
  StationController& Controller() { return *m_controller; }
  const MainLayout& Layout() const { return m_layout; }

  // What the message loop runs for each message before dispatching it:
  // Enter and Escape close the tool (never during a flow), Tab moves
  // between the buttons. True when the message was taken.
  bool PreTranslate(MSG& message);
  // Closes the window once its flows have ended (StationController::Close):
  // at once when none runs, else after the message loop has taken their end.
  void Close();
  bool Closed() const { return m_window == nullptr; }
  // Ends the message loop once the window has gone (the tool's own window).
  void QuitWhenClosed(bool quit) { m_quitWhenClosed = quit; }
  // A message box blocks its caller; tests take the errors here instead.
  void SetErrorSink(std::function<void(const std::string& text, const std::string& caption)> sink) {
    m_errorSink = std::move(sink);
  }

  // What the operator sees, for tests and the screenshot's report.
  std::string StatusText() const;
  int Alarm() const { return m_alarm; }
  std::uint32_t StatusColor() const { return m_statusColor; }
  int StatusCell() const { return m_cell; }
  HWND Button(int id) const;
  std::string Caption(int id) const;
  int ProgressPosition(int finger) const { return m_progress[static_cast<std::size_t>(finger - 1)]; }
  int ProgressSteps() const { return m_steps; }
  // The image shown: false when the view shows the empty frame.
  bool CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const;
  // Saves the image shown as a bitmap in the tool's folder; the path written
  // (UTF-8), empty when nothing was.
  std::string SaveViewImage();
  // Draws the whole window (surface and every button shown) into `dc`.
  void Render(HDC dc);

  // StationView.
  void Post(std::function<void()> change) override;
  void ShowStatusText(int alarm, const std::string& text) override;
  void SetStatusColor(std::uint32_t rgb) override;
  void SetButtonStates(const ControlStates& states) override;
  void SetButtonEnabled(StationButton button, bool enabled) override;
  void SetButtonCaption(StationButton button, const std::string& caption) override;
  void SetProgress(int finger, int position) override;
  void SetImageSize(int width, int height) override;
  void ShowImage(int width, int height, std::vector<unsigned char> pixels) override;
  void ClearImage() override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void AskPassword(PasswordCheck& check) override;
  void EditSettings(ConfigRecord& record) override;
  bool RestartTool() override;

  // A device change becomes one reaction once no event came for this long.
  static constexpr UINT kSettleMs = 300;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  void AddButton(int id, const Box& box, const look::ButtonCaption& caption, COLORREF color);
  void Place(int id, const Box& box);
  void OnCommand(int id);
  // The window goes once Close has ended the flows (or the session ends).
  void Destroy();
  void DrawItem(const DRAWITEMSTRUCT& item);
  void PaintSurface(HDC dc);
  void RenderBackground();
  void SetEnabled(int id, bool enabled);
  void OnDropFiles(HDROP drop);
  void NoteDeviceEvent();
  void ShowAbout();
  void InvalidateBox(const Box& box);
  std::string Text(int key) const { return m_controller->Text(key); }

  struct ButtonState {
    HWND window = nullptr;
    std::wstring caption;
    COLORREF color = 0;
    int fontHeight = 15;
    int heightLimit = 0;
  };

  HWND m_window = nullptr;
  UiQueue m_queue;
  std::unique_ptr<StationController> m_controller;
  MainLayout m_layout;
  std::map<int, ButtonState> m_buttons;
  GdiObject<HBITMAP> m_background;  // the window's surface without its changing parts
  GdiObject<HRGN> m_shape;
  std::unique_ptr<FolderWatch> m_readersWatch;
  bool m_quitWhenClosed = false;
  bool m_closing = false;
  std::function<void(const std::string&, const std::string&)> m_errorSink;

  std::wstring m_statusText;
  int m_alarm = 1;
  int m_cell = 0;
  int m_animationCounter = 0;
  bool m_animating = false;
  std::uint32_t m_statusColor = 0xFF1414;  // red until the controller says otherwise
  std::array<int, 5> m_progress{};
  int m_steps = 8;
  std::array<std::wstring, 5> m_labels;
  std::wstring m_appName;

  look::ShownImage m_image;
};

}  // namespace dactyl::station::win32
