// The main window: a frameless, skinned dialog with five finger rows (Enroll,
// Verify, Remove, a progress bar and a label each), a status line, an image
// view and a row of command buttons. It draws and forwards: every click goes
// to the StationController, which holds the device state and runs the flows,
// and the controller shows what happens through this window's StationView
// side, always on the UI thread.
#pragma once

#include <QDialog>
#include <QRect>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/controller/station_controller.h"
#include "station/controller/station_view.h"
#include "station/look/main_captions.h"
#include "station/look/main_layout.h"

class QLabel;

namespace dactyl::station {

class CAlarmIndicator;
class CArrowProgressBar;
class CBackground;
class CFlat_Silver_Button;
class CFrameView;
class CMyFont;
class CWindowButton;
class DeviceChangeMonitor;

class CDactylStationDlg : public QDialog, public StationView {
  Q_OBJECT
 public:
  // Its controller loads Config.dat and the device libraries.
  explicit CDactylStationDlg(QWidget* parent = nullptr);
  ~CDactylStationDlg() override;

  // Positions of the window's resource layout are in dialog units of its
  // 9-point font, taken as 7 x 15 pixels a character: 7/4 pixel across and
  // 15/8 pixel down per unit.
  static QRect DialogUnitsToPixels(int x, int y, int width, int height);

  // Where the window looks for the device libraries (tests point it at the
  // build tree); by default beside the executable.
  static void SetDeviceLibraryLocations(const DeviceLibraryLocations& where) {
    StationController::SetDeviceLibraryLocations(where);
  }
  StationController& Controller() { return *m_controller; }
  const ConfigRecord& Config() const { return m_controller->Config(); }
  DeviceState& State() { return m_controller->State(); }
  // What the last load of the device libraries tried, and which loaded.
  const LibraryLoadReport& LibraryLoad() const { return m_controller->LibraryLoad(); }

  // Controls, for tests.
  CAlarmIndicator* StatusLine() const { return m_statusLine; }
  CFrameView* ImageView() const { return m_imageView; }
  CFlat_Silver_Button* EnrollButton(int row) const { return m_enroll[Row(row)]; }
  CFlat_Silver_Button* VerifyButton(int row) const { return m_verify[Row(row)]; }
  CFlat_Silver_Button* RemoveButton(int row) const { return m_remove[Row(row)]; }
  CArrowProgressBar* ProgressBar(int row) const { return m_progress[Row(row)]; }
  QLabel* FingerLabel(int row) const { return m_fingerLabel[Row(row)]; }
  CFlat_Silver_Button* DeleteAllButton() const { return m_deleteAll; }
  CFlat_Silver_Button* CardPowerButton() const { return m_cardPower; }
  CFlat_Silver_Button* IdentifyButton() const { return m_identify; }
  CFlat_Silver_Button* CancelButton() const { return m_cancel; }
  CFlat_Silver_Button* SettingButton() const { return m_setting; }
  CFlat_Silver_Button* ContinueImageButton() const { return m_continueImage; }
  CFlat_Silver_Button* SingleImageButton() const { return m_singleImage; }
  CFlat_Silver_Button* SaveImageButton() const { return m_saveImage; }
  CBackground* TitleStrip() const { return m_titleStrip; }
  CWindowButton* CloseButton() const { return m_closeButton; }
  CWindowButton* MinimizeButton() const { return m_minimizeButton; }
  CMyFont* AppNameLabel() const { return m_appName; }

  // What the buttons do: each click goes to the controller.
  void BeginEnroll(int finger) { m_controller->BeginEnroll(finger); }
  void BeginVerify(int finger) { m_controller->BeginVerify(finger); }
  void BeginRemove(int finger) { m_controller->BeginRemove(finger); }
  void BeginIdentify() { m_controller->BeginIdentify(); }
  void RequestCancel() { m_controller->RequestCancel(); }
  QString SaveViewImage();  // the path written (empty when nothing was)
  void OnSystemCommand(int command);
  void OnDeviceChange() { m_controller->OnDeviceChange(); }
  void DropFiles(const QStringList& paths);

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

  // The controller's view of the flows, for tests and closing.
  bool FlowRunning() const { return m_controller->FlowRunning(); }
  bool WorkersRunning() const { return m_controller->WorkersRunning(); }
  bool CancelOnItsWay() const { return m_controller->CancelOnItsWay(); }
  int ImagesInFlight() const { return m_controller->ImagesInFlight(); }
  long long LiveFrames() const { return m_controller->LiveFrames(); }
  // The window is on its way to closing: a running flow is being ended first.
  bool Closing() const { return m_controller->Closing(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  static std::size_t Row(int row) { return static_cast<std::size_t>(row - 1); }
  // Every control where the look puts it, shown or hidden.
  void ApplyLayout(const look::MainLayout& layout);
  CFlat_Silver_Button* MainButtonWidget(look::MainButton button) const;
  void SetTabOrder();
  CFlat_Silver_Button* Button(StationButton button) const;
  void SetEnabledState(CFlat_Silver_Button* button, bool enabled);
  QString Text(int key) const;

  std::unique_ptr<StationController> m_controller;
  // The controller has ended the flows: the next done() closes the window.
  bool m_closeAccepted = false;
  DeviceChangeMonitor* m_deviceMonitor = nullptr;

  CBackground* m_titleStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  CWindowButton* m_closeButton = nullptr;
  CWindowButton* m_minimizeButton = nullptr;
  CMyFont* m_appName = nullptr;
  CAlarmIndicator* m_statusLine = nullptr;
  CFrameView* m_imageView = nullptr;
  std::array<CFlat_Silver_Button*, 5> m_enroll{};
  std::array<CFlat_Silver_Button*, 5> m_verify{};
  std::array<CFlat_Silver_Button*, 5> m_remove{};
  std::array<CArrowProgressBar*, 5> m_progress{};
  std::array<QLabel*, 5> m_fingerLabel{};
  CFlat_Silver_Button* m_deleteAll = nullptr;
  CFlat_Silver_Button* m_cardPower = nullptr;
  CFlat_Silver_Button* m_identify = nullptr;
  CFlat_Silver_Button* m_cancel = nullptr;
  CFlat_Silver_Button* m_setting = nullptr;
  CFlat_Silver_Button* m_continueImage = nullptr;
  CFlat_Silver_Button* m_singleImage = nullptr;
  CFlat_Silver_Button* m_saveImage = nullptr;
};

// The main window of the process (null when there is none).
extern CDactylStationDlg* theMainDialog;

}  // namespace dactyl::station
