// The station's behaviour without a window: the settings record, the device
// libraries and which one is active, the reader's state and the enabling
// rules that follow from it, the reaction to a device change, the flows the
// buttons start (one at a time, each on its own worker), Cancel, the live
// image and the Setting button. It draws nothing: it tells a StationView what
// to show, always on the view's UI thread (through StationView::Post).
//
// The click routines and OnDeviceChange are called on the UI thread; the
// FlowHost calls may come from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "station/controller/flow_routes.h"
#include "station/controller/setting_sequence.h"
#include "station/controller/station_view.h"
#include "station/core/config_utility.h"
#include "station/core/device_library.h"
#include "station/core/device_state.h"
#include "station/core/partial_slots.h"
#include "station/flows/flow_host.h"
#include "station/flows/live_capture.h"

namespace dactyl::station {

class StationController : public FlowHost {
 public:
  // Reads Config.dat from the tool's folder (writing the defaults when there
  // is none). Nothing is loaded or probed before Start.
  explicit StationController(StationView& view);
  ~StationController() override;
  StationController(const StationController&) = delete;
  StationController& operator=(const StationController&) = delete;

  // Where the device libraries are looked for (tests point at the build
  // tree); by default beside the executable. For every controller made after.
  static void SetDeviceLibraryLocations(const DeviceLibraryLocations& where);

  // Loads the device libraries and selects the one that answers.
  void LoadLibraries();
  // The buttons before the first probe: which rows the selected library serves.
  void ShowLibraryRows();
  // Probes the reader, reads the slots' counts and shows the reader's state.
  void Start();

  const LibraryLoadReport& LibraryLoad() const { return m_libraryLoad; }
  const std::string& Folder() const { return m_folder; }

  // What the buttons do (UI thread).
  void BeginEnroll(int finger);
  void BeginVerify(int finger);
  void BeginRemove(int finger);
  void BeginIdentify();
  void RequestCancel();
  void OnDeleteAll();
  void ToggleCardPower();
  void ToggleLiveCapture();
  void OnSingleImage();
  void OnSetting();
  // Files dropped on the window (their paths), used as the sensor's images.
  void DropFiles(const std::vector<std::string>& paths);

  // Device state.
  void SelectDeviceLibrary();
  void ProbeDevice();
  void ShowDeviceStatus();
  void RefreshControlsNow(int connected, ActiveLibrary library);
  // A reader came or went (UI thread).
  void OnDeviceChange();

  // FlowHost.
  const DeviceLibraryTable& Dll() const override { return m_dll; }
  const ScapisLibraryTable& Scapis() const override { return m_scapis; }
  const ConfigRecord& Config() const override { return m_config; }
  DeviceState& State() override { return m_state; }
  std::string Text(int key) const override;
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
  void MarkPartialSlot(int finger, int steps) override { m_partialSlots->Mark(finger, steps); }
  void ClearPartialSlot(int finger) override { m_partialSlots->Clear(finger); }
  // The slots a run began to fill and did not finish (this run's, or what an
  // earlier run that ended abruptly left on record).
  std::vector<PartialSlots::Slot> PartialSlotsMarked() const { return m_partialSlots->Marked(); }

  // A flow runs, as the window shows it: from the click that started it until
  // the window has taken its last report and unlocked the buttons. One flow
  // at a time: a click that would start another does nothing meanwhile.
  bool FlowRunning() const { return m_bFlowActive; }
  // A flow, the cancel request sent for one, or the live image's last
  // capture is still under way. Safe from any thread.
  bool WorkersRunning() const;
  // The cancel request of the last Cancel click is still on its way to the reader.
  bool CancelOnItsWay() const { return m_bCancelling.load(); }
  long long LiveFrames() const { return m_live.Frames(); }
  // Waits for every flow's worker (tests); false when one still runs after `timeout`.
  bool WaitForFlows(std::chrono::milliseconds timeout);
  // Cancels every flow and the live image and waits for the workers, at most
  // `bound`; false when some still run (waited for again on the next call).
  // Nothing starts afterwards.
  bool StopEverything(std::optional<std::chrono::milliseconds> bound = std::nullopt);

  // How long the tool's end waits for a flow to finish its abort: a Cancel
  // that a slow reader holds (DoCancel gives up after 10 s), the abort's own
  // 2 s pause, the deletion of the half-filled slot and the LED settle.
  static constexpr std::chrono::milliseconds kCloseBound{20000};
  // The tool's end, whatever asked for it (the close button, a logout or
  // shutdown, a termination signal): cancels a running flow and the live
  // image the way Cancel does, and runs `closed` on the UI thread once every
  // worker has ended (an enrolment has deleted what it half-filled), or once
  // `bound` has passed. The window stays usable for painting meanwhile.
  // Nothing starts afterwards; a second call while one waits does nothing.
  void Close(std::function<void()> closed, std::chrono::milliseconds bound = kCloseBound);
  bool Closing() const { return m_bClosing; }

 private:
  // Shows the rows' counts, the status line and the controls as the last
  // probe left the reader; true when it is connected.
  bool ShowReaderState();
  void ApplyStates(const ControlStates& states);
  void SetButtonEnabled(StationButton button, bool enabled);
  void SetButtonCaption(StationButton button, const std::string& caption);
  void ShowStatusLine(int alarm, const std::string& text);
  void BeginFlow(FlowAction action, std::optional<int> finger);
  // False (nothing started) while another flow runs.
  bool StartFlow(std::function<void()> flow);
  // On the UI thread, after every report of the flow that ended.
  void FlowEnded();
  bool FlowThreadsRunning() const;
  void ReapFlows();
  // A device change while a flow runs ends it when its reader left.
  void EndFlowForDeviceChange();
  // The interface paths of the readers the connect functions would take,
  // listed without opening any; empty when the library cannot list them.
  std::vector<std::wstring> ListedReaders() const;
  // The reader the last probe connected is still listed.
  bool ProbedReaderListed() const;
  // The current reader answers a request (only while no flow uses it).
  bool CurrentReaderAnswers() const;
  // Slots an enrolment left half-filled while the reader was away.
  void ClearPartialEnrollments();
  void ProbeDactylLink();

  StationView& m_view;
  ConfigRecord m_config;
  std::string m_folder;
  DeviceLibraryTable m_dll;
  ScapisLibraryTable m_scapis;
  LibraryLoadReport m_libraryLoad;
  DeviceState m_state;
  char m_firmwareVersion[20] = {};
  // The interface path of the reader the last probe connected (empty when
  // none, or when the library cannot list readers).
  std::wstring m_readerPath;
  std::unique_ptr<PartialSlots> m_partialSlots;

  struct Flow {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Flow> m_flows;  // UI thread only
  // Flow workers that have not yet made their last library call; read from
  // any thread (the tool's end waits on it off the UI thread).
  std::atomic<int> m_runningFlows{0};
  // UI thread only: a flow runs (see FlowRunning), and the reader changed
  // while it ran.
  bool m_bFlowActive = false;
  bool m_bDeviceChangedDuringFlow = false;
  // A device event came while the flow ran and its reader stayed listed: at
  // the flow's end the reader is asked whether it still answers (it may have
  // been unplugged and plugged back as a new device meanwhile).
  bool m_bDeviceEventDuringFlow = false;
  // The library the running flow drives: a device change meanwhile may leave
  // the active-library value holding the load bits, and Cancel must still
  // reach the flow.
  ActiveLibrary m_flowLibrary = ActiveLibrary::None;
  // What the enabling rules asked for while the flow ran, applied at its end.
  ControlStates m_deferredStates;
  // DoCancel runs here: it waits for the request in progress to end, which a
  // reader that stopped answering holds until its time-out.
  std::thread m_canceller;
  std::atomic<bool> m_bCancelling{false};
  LiveCapture m_live;
  std::atomic<int> m_imagesInFlight{0};
  bool m_bStopped = false;
  bool m_bClosing = false;
  // Waits for the workers at the tool's end and hands `closed` to the UI thread.
  std::thread m_closeWatcher;
  // A device change waits for the live image's last capture (its worker
  // calls the library that the change reloads and probes).
  bool m_bDeviceChangeAfterLive = false;
  // The Setting button: password, settings, save, restart.
  SettingSequence m_setting{m_view};
};

}  // namespace dactyl::station
