// The main window: a frameless, skinned dialog with five finger rows (Enroll,
// Verify, Remove, a progress bar and a label each), a status line, an image
// view and a row of command buttons. It owns the device state the buttons
// follow and starts the operator flows on workers; the flows report back
// through FlowHost, and every report reaches the widgets on the UI thread in
// the order it was made.
#pragma once

#include <QDialog>
#include <QRect>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "station/core/config_utility.h"
#include "station/core/device_library.h"
#include "station/core/device_state.h"
#include "station/flows/flow_host.h"
#include "station/flows/live_capture.h"

class QLabel;

namespace dactyl::station {

class CAlarmIndicator;
class CArrowProgressBar;
class CBackground;
class CCloseWindowButton;
class CFlat_Silver_Button;
class CFrameView;
class CMinimizeWindowButton;
class CMyFont;
class DeviceChangeMonitor;

class CDactylStationDlg : public QDialog, public FlowHost {
  Q_OBJECT
 public:
  // Loads Config.dat and the device libraries itself.
  explicit CDactylStationDlg(QWidget* parent = nullptr);
  ~CDactylStationDlg() override;

  // Positions of the window's resource layout are in dialog units of its
  // 9-point font, taken as 7 x 15 pixels a character: 7/4 pixel across and
  // 15/8 pixel down per unit.
  static QRect DialogUnitsToPixels(int x, int y, int width, int height);

  // Where the window looks for the device libraries (tests point it at the
  // build tree); by default beside the executable.
  static void SetDeviceLibraryLocations(const DeviceLibraryLocations& where);
  // What the last load of the device libraries tried, and which loaded.
  const LibraryLoadReport& LibraryLoad() const { return m_libraryLoad; }

  // Controls, for the flows' click routines and for tests.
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
  CCloseWindowButton* CloseButton() const { return m_closeButton; }
  CMinimizeWindowButton* MinimizeButton() const { return m_minimizeButton; }
  CMyFont* AppNameLabel() const { return m_appName; }

  // Click routines (Part of the window's own behaviour).
  void BeginEnroll(int finger);
  void BeginVerify(int finger);
  void BeginRemove(int finger);
  void BeginIdentify();
  void RequestCancel();
  void OnDeleteAll();
  void ToggleCardPower();
  void ToggleLiveCapture();
  void OnSingleImage();
  QString SaveViewImage();  // the path written (empty when nothing was)
  void OnSystemCommand(int command);

  // Device state.
  void SelectDeviceLibrary();
  void ProbeDevice();
  void ShowDeviceStatus();
  void RefreshControlsNow(int connected, int library);
  void OnDeviceChange();
  void DropFiles(const QStringList& paths);

  // FlowHost.
  const DeviceLibraryTable& Dll() const override { return m_dll; }
  const ScapisLibraryTable& Scapis() const override { return m_scapis; }
  const ConfigRecord& Config() const override { return m_config; }
  DeviceState& State() override { return m_state; }
  std::string Text(int key) const override;
  QString UiText(int key) const { return QString::fromStdString(Text(key)); }
  void ShowStatus(int alarm, const std::string& text) override;
  void SetStatusColor(StatusColor color) override;
  void SetProgress(int finger, int position) override;
  void ShowImage(int width, int height, std::vector<unsigned char> pixels) override;
  void ClearImage() override;
  void ShowError(const std::string& text, const std::string& caption) override;
  void SetBusy(int busy) override;
  void RefreshEnrollCounts() override;
  void RefreshControls() override;
  int ImagesInFlight() const override { return m_imagesInFlight.load(); }
  void LiveCaptureEnded() override;

  // Waits for every flow's worker (tests and closing).
  bool WaitForFlows(int timeoutMs);
  // A flow runs, as the window shows it: from the click that started it until
  // the window has taken its last report and unlocked the buttons. One flow
  // at a time: a click that would start another does nothing meanwhile.
  bool FlowRunning() const { return m_bFlowActive; }
  // A flow, the cancel request sent for one, or the live image's last
  // capture is still under way.
  bool WorkersRunning() const;
  // The cancel request of the last Cancel click is still on its way to the reader.
  bool CancelOnItsWay() const { return m_bCancelling.load(); }
  // How long closing the window waits for its flows to end.
  static constexpr std::chrono::milliseconds kCloseWait{3000};
  long long LiveFrames() const { return m_live.Frames(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void done(int result) override;

 private:
  static std::size_t Row(int row) { return static_cast<std::size_t>(row - 1); }
  CFlat_Silver_Button* AddButton(int x, int y, int width, int height);
  void UpdateLayout();
  // After the rows shown are known: Delete All's place, caption heights and
  // the Tab order.
  void FinishLayout();
  void PlaceDeleteAll();
  void ApplyStates(const ControlStates& states);
  void SetEnabledState(CFlat_Silver_Button* button, bool enabled);
  void Post(std::function<void()> change);
  void SetStatusLine(int alarm, const QString& text);
  // False (nothing started) while another flow runs.
  bool StartFlow(std::function<void()> flow);
  // On the UI thread, after every report of the flow that ended.
  void FlowEnded();
  bool FlowThreadsRunning() const;
  void ReapFlows();
  // A device change while a flow runs ends it.
  void EndFlowForDeviceChange();
  // Slots an enrolment left half-filled while the reader was away.
  void ClearPartialEnrollments();
  // Cancels every flow and waits for the workers, at most `bound`; false
  // when some still run (they are then waited for on the next call).
  bool StopEverything(std::optional<std::chrono::milliseconds> bound = std::nullopt);
  void ProbeDactylLink();

  ConfigRecord m_config;
  DeviceLibraryTable m_dll;
  ScapisLibraryTable m_scapis;
  LibraryLoadReport m_libraryLoad;
  DeviceState m_state;
  ScapisHandle m_hScapisDevice = nullptr;
  char m_firmwareVersion[20] = {};
  QString m_strDirectory;

  struct Flow {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Flow> m_flows;
  // UI thread only: a flow runs (see FlowRunning), and the reader changed
  // while it ran.
  bool m_bFlowActive = false;
  bool m_bDeviceChangedDuringFlow = false;
  // What the enabling rules asked for while the flow ran, applied at its end.
  ControlStates m_deferredStates;
  // DoCancel runs here: it waits for the request in progress to end, which a
  // reader that stopped answering holds until its time-out.
  std::thread m_canceller;
  std::atomic<bool> m_bCancelling{false};
  LiveCapture m_live;
  std::atomic<int> m_imagesInFlight{0};
  bool m_bStopped = false;
  // A device change waits for the live image's last capture (its worker
  // calls the library that the change reloads and probes).
  bool m_bDeviceChangeAfterLive = false;
  DeviceChangeMonitor* m_deviceMonitor = nullptr;

  CBackground* m_titleStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  CCloseWindowButton* m_closeButton = nullptr;
  CMinimizeWindowButton* m_minimizeButton = nullptr;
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

// The main window of the process, for the click routines.
extern CDactylStationDlg* theMainDialog;

}  // namespace dactyl::station
