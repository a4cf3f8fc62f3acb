#include "station/controller/station_controller.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "station/core/station_paths.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/flows/delete_all_fingers.h"

namespace dactyl::station {

namespace {

std::mutex g_locationsMutex;
std::unique_ptr<DeviceLibraryLocations> g_locations;

DeviceLibraryLocations LibraryLocations() {
  std::lock_guard lock(g_locationsMutex);
  return g_locations ? *g_locations : DefaultDeviceLibraryLocations();
}

// When no device library loads, standard error says what was tried and why,
// once for each different answer (a device change reloads them every time).
void TellWhyNoLibraryLoaded(const LibraryLoadReport& report) {
  static std::mutex toldMutex;
  static std::string told;
  const std::string text = report.Describe();
  std::lock_guard lock(toldMutex);
  if (text == told) return;
  told = text;
  if (!text.empty()) std::fprintf(stderr, "DactylStation: no device library loaded.\n%s", text.c_str());
}

// Every state `over` names replaces the one in `base`.
void Overlay(ControlStates& base, const ControlStates& over) {
  const auto take = [](std::optional<bool>& to, const std::optional<bool>& from) {
    if (from) to = from;
  };
  for (std::size_t row = 0; row < 5; ++row) {
    take(base.enroll[row], over.enroll[row]);
    take(base.verify[row], over.verify[row]);
    take(base.remove[row], over.remove[row]);
  }
  take(base.identify, over.identify);
  take(base.cancel, over.cancel);
  take(base.cardPower, over.cardPower);
  take(base.deleteAll, over.deleteAll);
  take(base.setting, over.setting);
}

// The buttons that start a flow (and Delete All) end disabled where named.
void LockStartingButtons(ControlStates& states) {
  const auto lock = [](std::optional<bool>& state) {
    if (state) state = false;
  };
  for (std::size_t row = 0; row < 5; ++row) {
    lock(states.enroll[row]);
    lock(states.verify[row]);
    lock(states.remove[row]);
  }
  lock(states.identify);
  lock(states.deleteAll);
}

const char* const kContinueImageCaption = "Continue image";
const char* const kStopCaption = "Stop";

}  // namespace

void StationController::SetDeviceLibraryLocations(const DeviceLibraryLocations& where) {
  std::lock_guard lock(g_locationsMutex);
  g_locations = std::make_unique<DeviceLibraryLocations>(where);
}

StationController::StationController(StationView& view) : m_view(view) {
  m_folder = StationFolder();
  LoadConfigOrWriteDefaults(m_config, m_folder);
  m_partialSlots = std::make_unique<PartialSlots>(m_folder);
  m_partialSlots->Load();
}

StationController::~StationController() {
  StopEverything();
  if (m_closeWatcher.joinable()) m_closeWatcher.join();
}

std::string StationController::Text(int key) const { return LoadUiText(m_config.UI_LANGUAGE, key); }

void StationController::LoadLibraries() {
  unsigned char bits = 0;
  LoadDeviceLibraries(m_dll, m_scapis, bits, LibraryLocations(), &m_libraryLoad);
  TellWhyNoLibraryLoaded(m_libraryLoad);
  m_state.m_nActiveLibrary = bits;
  SelectDeviceLibrary();
}

void StationController::ShowLibraryRows() {
  // SCAPIs serves only the first finger; DactylLink serves every row, and
  // any row may hold something to remove until the counts say otherwise.
  const ActiveLibrary library = m_state.Library();
  ControlStates states;
  if (library == ActiveLibrary::Scapis) {
    for (std::size_t row = 1; row < 5; ++row) {
      states.enroll[row] = false;
      states.verify[row] = false;
      states.remove[row] = false;
    }
    states.remove[0] = true;
  } else if (library == ActiveLibrary::DactylLink) {
    for (auto& remove : states.remove) remove = true;
  }
  m_view.Post([this, states] { m_view.SetButtonStates(states); });
}

void StationController::Start() {
  ProbeDevice();
  // What a run that ended abruptly (killed, the power gone) left half-filled.
  ClearPartialEnrollments();
  ShowReaderState();
}

bool StationController::ShowReaderState() {
  RefreshEnrollCounts();
  ShowDeviceStatus();
  RefreshControlsNow(m_state.m_bDeviceConnected.load(), m_state.Library());
  const bool connected = m_state.m_bDeviceConnected.load() != 0;
  SetButtonEnabled(StationButton::kContinueImage, connected);
  SetButtonEnabled(StationButton::kSingleImage, connected);
  SetButtonEnabled(StationButton::kSaveImage, connected);
  return connected;
}

// ---- Reporting to the view ---------------------------------------------

void StationController::ShowStatus(int alarm, const std::string& text) {
  m_view.Post([this, alarm, text] {
    // While the reader is away the status line says so: what a flow reports
    // then (mostly how it ended) does not replace that.
    if (m_bFlowActive && m_bDeviceChangedDuringFlow && m_state.m_bDeviceConnected.load() == 0) return;
    m_view.ShowStatusText(alarm, text);
  });
}

void StationController::ShowStatusLine(int alarm, const std::string& text) {
  m_view.Post([this, alarm, text] { m_view.ShowStatusText(alarm, text); });
}

void StationController::SetStatusColor(StatusColor color) {
  const std::uint32_t rgb = (std::uint32_t{color.red} << 16) | (std::uint32_t{color.green} << 8) | color.blue;
  m_view.Post([this, rgb] { m_view.SetStatusColor(rgb); });
}

void StationController::SetProgress(int finger, int position) {
  if (finger < 1 || finger > 5) return;
  m_view.Post([this, finger, position] { m_view.SetProgress(finger, position); });
}

void StationController::ShowImage(int width, int height, std::vector<unsigned char> pixels) {
  ++m_imagesInFlight;
  // The flow's buffer itself travels to the view: no copy on the way.
  m_view.Post([this, width, height, pixels = std::move(pixels)]() mutable {
    m_view.ShowImage(width, height, std::move(pixels));
    --m_imagesInFlight;
  });
}

void StationController::ClearImage() {
  m_view.Post([this] { m_view.ClearImage(); });
}

void StationController::ShowError(const std::string& text, const std::string& caption) {
  m_view.Post([this, text, caption] { m_view.ShowError(text, caption); });
}

void StationController::SetButtonEnabled(StationButton button, bool enabled) {
  m_view.Post([this, button, enabled] { m_view.SetButtonEnabled(button, enabled); });
}

void StationController::SetButtonCaption(StationButton button, const std::string& caption) {
  m_view.Post([this, button, caption] { m_view.SetButtonCaption(button, caption); });
}

void StationController::ApplyStates(const ControlStates& requested) {
  m_view.Post([this, requested] {
    ControlStates states = requested;
    // While a flow runs no rule unlocks a button that would start another
    // (the card-power switch, a device change, the flow's own SetBusy(0)):
    // what the rules ask for is kept and applied once the flow has ended.
    if (m_bFlowActive) {
      Overlay(m_deferredStates, requested);
      LockStartingButtons(states);
      if (states.setting) states.setting = false;
    }
    m_view.SetButtonStates(states);
  });
}

// ---- Device state -------------------------------------------------------

void StationController::SelectDeviceLibrary() {
  const int bits = m_state.m_nActiveLibrary.load();
  const auto scapisAnswers = [this] {
    ScapisHandle handle = nullptr;
    m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    const bool answered = m_scapis.GetFirmwareVersion(handle, 0, 18, m_firmwareVersion) == kScapisCallOk;
    m_scapis.PSCloseDeviceEx(handle);
    return answered;
  };
  const auto dactylLinkAnswers = [this] {
    m_dll.CheckDeviceConnectionWithFirmwareVer(m_config.FW_FILTER);
    return m_dll.GetFirmwareVersion(0, 18, reinterpret_cast<unsigned char*>(m_firmwareVersion)) == DL_CODE_OK;
  };
  // When both answer, SCAPIs is the one used.
  ActiveLibrary library = ActiveLibrary::None;
  if (bits == kScapisLoaded) {
    library = scapisAnswers() ? ActiveLibrary::Scapis : ActiveLibrary::None;
  } else if ((bits & kScapisLoaded) == 0 && (bits & kDactylLinkLoaded) != 0) {
    library = dactylLinkAnswers() ? ActiveLibrary::DactylLink : ActiveLibrary::None;
  } else if (bits == (kScapisLoaded | kDactylLinkLoaded)) {
    if (dactylLinkAnswers()) library = ActiveLibrary::DactylLink;
    if (scapisAnswers()) library = ActiveLibrary::Scapis;
  }
  m_state.m_nActiveLibrary = static_cast<int>(library);
}

void StationController::ProbeDactylLink() {
  if (m_dll.CheckDeviceConnectionWithFirmwareVer(m_config.FW_FILTER) != DL_CODE_OK) {
    m_state.m_bDeviceConnected = 0;
    m_readerPath.clear();
    return;
  }
  // The connect functions take the one reader listed: it is the one a flow
  // will drive, and a device change asks whether it is still there.
  const std::vector<std::wstring> listed = ListedReaders();
  m_readerPath = listed.size() == 1 ? listed.front() : std::wstring();
  if (m_config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE != 0) {
    unsigned char info[64] = {};
    m_dll.ProductInfoOperation(0, 62, info);
    m_state.m_bDeviceConnected = CustomerCodeMatches(info, m_config.PRODUCT_INFO_CUSTOMER_CODE) ? 1 : 0;
  } else {
    m_state.m_bDeviceConnected = 1;
  }
  // The size is read even from a reader whose customer code did not match.
  ScapisHandle handle = nullptr;
  if (m_scapis.PSOpenDeviceEx != nullptr) m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
  int width = 0;
  int height = 0;
  m_dll.QuerySize(&width, &height);
  if (m_scapis.PSCloseDeviceEx != nullptr) m_scapis.PSCloseDeviceEx(handle);
  // The live image's buffers follow the sensor's depth too.
  int w = 0;
  int h = 0;
  unsigned char depth = 1;
  m_state.m_nSensorDepth = m_dll.QuerySizeEx(&w, &h, &depth) == DL_CODE_OK && depth == 2 ? 2 : 1;
  m_state.m_nSensorWidth = width;
  m_state.m_nSensorHeight = height;
  m_view.Post([this, width, height] { m_view.SetImageSize(width, height); });
}

void StationController::ProbeDevice() {
  const ActiveLibrary library = m_state.Library();
  if (library == ActiveLibrary::Scapis) {
    if (m_scapis.CheckConnection(L"kest", L"finger_module") != 0) {
      m_state.m_bDeviceConnected = 1;
      ScapisHandle handle = nullptr;
      m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
      int width = 0;
      int height = 0;
      m_scapis.QuerySize(handle, &width, &height);
      m_scapis.PSCloseDeviceEx(handle);
      m_state.m_nSensorWidth = width;
      m_state.m_nSensorHeight = height;
      m_view.Post([this, width, height] { m_view.SetImageSize(width, height); });
    } else {
      m_state.m_bDeviceConnected = 0;
    }
  } else if (library == ActiveLibrary::DactylLink) {
    ProbeDactylLink();
  }
}

void StationController::ShowDeviceStatus() {
  if (m_state.m_bDeviceConnected.load() != 0 && !m_state.LibraryIs(ActiveLibrary::None)) {
    ShowStatusLine(0, Text(TXT_DEVICE_READY));
  } else {
    ShowStatusLine(1, Text(TXT_DEVICE_MISSING));
  }
}

void StationController::RefreshEnrollCounts() {
  if (m_state.m_bDeviceConnected.load() == 0) {
    for (int finger = 1; finger <= 5; ++finger) SetProgress(finger, 0);
    return;
  }
  const ActiveLibrary library = m_state.Library();
  if (library == ActiveLibrary::Scapis) {
    ScapisHandle handle = nullptr;
    m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    m_scapis.PSGenBinImage(handle, kScapisAddress, 1);
    for (int finger = 1; finger <= 5; ++finger) {
      int count = 0;
      m_scapis.QueryEnrollAmount(handle, finger, &count);
      m_state.m_nEnrollCount[static_cast<std::size_t>(finger)] = count;
      SetProgress(finger, count);
    }
    m_scapis.PSGenBinImage(handle, kScapisAddress, 2);
    m_scapis.PSCloseDeviceEx(handle);
    return;
  }
  // A failed query shows 0. Once one fails the reader is not answering, and
  // the rest show 0 without waiting out a time-out each.
  bool answering = library == ActiveLibrary::DactylLink;
  for (int finger = 1; finger <= 5; ++finger) {
    int count = 0;
    if (answering) answering = m_dll.QueryEnrollAmount(static_cast<unsigned char>(finger), &count) == DL_CODE_OK;
    if (!answering) count = 0;
    m_state.m_nEnrollCount[static_cast<std::size_t>(finger)] = count;
    SetProgress(finger, count);
  }
}

void StationController::RefreshControlsNow(int connected, ActiveLibrary library) {
  const bool powered = m_state.m_bCardPowered.load() != 0;
  if (powered && connected != 0) {
    SetButtonCaption(StationButton::kCardPower, Text(TXT_TURN_OFF));
  } else {
    SetButtonCaption(StationButton::kCardPower, Text(TXT_TURN_ON));
    m_state.m_bCardPowered = 0;
  }
  ApplyStates(RefreshControlStates(connected != 0, powered, library, m_state.Counts()));
}

void StationController::RefreshControls() { RefreshControlsNow(m_state.m_bDeviceConnected.load(), m_state.Library()); }

void StationController::SetBusy(int busy) {
  ApplyStates(SetBusyStates(busy != 0, m_state.m_bDeviceConnected.load() != 0, m_state.Library(), m_state.Counts()));
}

std::vector<std::wstring> StationController::ListedReaders() const {
  std::vector<std::wstring> paths;
  if (m_dll.ExtractDevicePath == nullptr) return paths;
  // The library examines this many of the system's CD-ROM interfaces (the
  // readers among them, and any other drive); every one may match.
  constexpr int kInterfaces = 32;
  std::vector<std::array<wchar_t, DL_DEVICE_PATH_CHARS>> found(kInterfaces);
  using PathBuffer = wchar_t(*)[DL_DEVICE_PATH_CHARS];
  int count = 0;
  if (m_dll.ExtractDevicePath(L"kest", L"finger_module", reinterpret_cast<PathBuffer>(found.data()), kInterfaces,
                              &count) != DL_CODE_OK) {
    return paths;
  }
  for (int i = 0; i < count && i < kInterfaces; ++i) {
    auto& path = found[static_cast<std::size_t>(i)];
    path.back() = L'\0';
    paths.emplace_back(path.data());
  }
  return paths;
}

bool StationController::CurrentReaderAnswers() const {
  char version[20] = {};
  return m_dll.GetFirmwareVersion != nullptr &&
         m_dll.GetFirmwareVersion(0, 18, reinterpret_cast<unsigned char*>(version)) == DL_CODE_OK;
}

bool StationController::ProbedReaderListed() const {
  if (m_readerPath.empty()) return false;
  for (const std::wstring& path : ListedReaders()) {
    if (path == m_readerPath) return true;
  }
  return false;
}

void StationController::EndFlowForDeviceChange() {
  if (!m_bFlowActive) return;
  m_bDeviceChangedDuringFlow = true;
  m_state.m_bDeviceConnected = 0;
  // The operator sees the reader gone at once; the flow's abort (its pause,
  // the deletion it tries) finishes behind it, and its reports do not
  // replace this (ShowStatus).
  SetStatusColor(StatusColor{255, 20, 20});
  ShowStatusLine(1, Text(TXT_DEVICE_MISSING));
  // Cancel as the button does, with the library the flow runs on; a SCAPIs
  // flow that has not yet marked itself busy sees the flag all the same.
  if (m_flowLibrary == ActiveLibrary::Scapis) {
    m_state.m_bCancelRequested = 1;
  } else {
    RequestCancel();
  }
}

void StationController::ClearPartialEnrollments() {
  if (!m_state.LibraryIs(ActiveLibrary::DactylLink) || m_state.m_bDeviceConnected.load() == 0) return;
  for (const PartialSlots::Slot& marked : m_partialSlots->Marked()) {
    const auto slot = static_cast<unsigned char>(marked.finger);
    int count = 0;
    if (m_dll.QueryEnrollAmount(slot, &count) != DL_CODE_OK) continue;  // tried again at the next change
    // Only what such a run leaves: a complete enrolment (another card, or
    // one finished elsewhere) is not ours to delete.
    if (PartialSlots::HalfFilled(count, marked.steps) && m_dll.DoDeleteFingerRequest(slot) != DL_CODE_OK) continue;
    m_partialSlots->Clear(marked.finger);
  }
}

void StationController::OnDeviceChange() {
  const Solution solution = SolutionOf(m_config.SOLUTION_SEL);
  const bool probes = solution == Solution::RvKestMsc || solution == Solution::KestKestMsc;
  // A flow goes on as long as its reader is listed: the event was another
  // device's (a memory stick, a headset, another reader), and the reader is
  // not opened to find that out. A flow whose reader left does not outlive
  // it: the window would show a reader ready while a flow still answers its
  // presses. The probe opens the reader anew, which must not happen under a
  // flow still using it: the flow is ended first and the change handled
  // when it has (FlowEnded). Only the solutions that probe again.
  if (probes && m_bFlowActive) {
    if (!m_bDeviceChangedDuringFlow && ProbedReaderListed()) {
      m_bDeviceEventDuringFlow = true;
      return;
    }
    EndFlowForDeviceChange();
    return;
  }
  if (m_bClosing) return;
  // The live image's worker calls the library that is about to be reloaded
  // and the reader about to be probed: it ends first, and the change is
  // handled once its last capture is back (LiveCaptureEnded).
  if (m_live.Running()) {
    m_bDeviceChangeAfterLive = true;
    m_live.Stop();
    return;
  }
  unsigned char bits = 0;
  m_state.m_nActiveLibrary = static_cast<int>(ActiveLibrary::None);
  ReloadDeviceLibraries(m_dll, m_scapis, bits, LibraryLocations(), &m_libraryLoad);
  TellWhyNoLibraryLoaded(m_libraryLoad);
  m_state.m_nActiveLibrary = bits;
  m_state.m_bDeviceConnected = 0;
  if (solution == Solution::RvKestMsc) {
    SelectDeviceLibrary();
    ProbeDevice();
  } else if (solution == Solution::KestKestMsc) {
    // No selection here: the active library keeps the load bits.
    if ((bits & kDactylLinkLoaded) != 0) ProbeDactylLink();
  } else {
    return;  // the other solutions show what they showed
  }
  ClearPartialEnrollments();
  if (!ShowReaderState()) {
    SetButtonCaption(StationButton::kContinueImage, kContinueImageCaption);
    m_state.m_bLiveCapture = 0;
    m_live.Stop();
  }
}

void StationController::DropFiles(const std::vector<std::string>& paths) {
  m_state.m_signals.droppedImages.Replace(paths);
}

// ---- Flows --------------------------------------------------------------

bool StationController::StartFlow(std::function<void()> flow) {
  // Two flows would feed one card (one press advancing two rows).
  if (m_bFlowActive || m_bStopped) return false;
  ReapFlows();
  m_bFlowActive = true;
  m_bDeviceChangedDuringFlow = false;
  m_bDeviceEventDuringFlow = false;
  // Locked from the click on, also for the flows that lock nothing themselves.
  SetBusy(1);
  m_deferredStates = ControlStates{};
  auto done = std::make_shared<std::atomic<bool>>(false);
  ++m_runningFlows;
  std::thread thread([this, flow = std::move(flow), done] {
    flow();
    *done = true;
    --m_runningFlows;
    // After every report the flow made, in order.
    m_view.Post([this] { FlowEnded(); });
  });
  m_flows.push_back(Flow{std::move(thread), std::move(done)});
  return true;
}

void StationController::FlowEnded() {
  if (!m_bFlowActive) return;  // closing already waited for it
  m_bFlowActive = false;
  ReapFlows();
  // An event while the flow ran that left its reader listed: if the reader
  // no longer answers, it went and came back as a new device, and the change
  // is handled now; else the flow's own last report stays.
  const bool eventDuringFlow = std::exchange(m_bDeviceEventDuringFlow, false);
  if (eventDuringFlow && !m_bClosing && !CurrentReaderAnswers()) m_bDeviceChangedDuringFlow = true;
  if (m_bDeviceChangedDuringFlow) {
    m_bDeviceChangedDuringFlow = false;
    // The device change the flow was ended for: the reader's state (and
    // what the flow left half-enrolled, cleared) in place of how it ended.
    OnDeviceChange();
    ControlStates unlocked;  // the rest follows the device change's own enabling
    unlocked.setting = true;
    ApplyStates(unlocked);
    return;
  }
  const bool connected = m_state.m_bDeviceConnected.load() != 0;
  const bool powered = m_state.m_bCardPowered.load() != 0;
  // What the flow and the rules asked for while it ran (its SetBusy(0),
  // mostly), over an unlocked window for what none of them named.
  ControlStates unlocked = SetBusyStates(false, connected, m_state.Library(), m_state.Counts());
  Overlay(unlocked, m_deferredStates);
  // The card switched off while the flow ran keeps the buttons locked.
  if (!(connected && powered)) LockStartingButtons(unlocked);
  ApplyStates(unlocked);
}

void StationController::ReapFlows() {
  for (auto it = m_flows.begin(); it != m_flows.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_flows.erase(it);
    } else {
      ++it;
    }
  }
}

bool StationController::FlowThreadsRunning() const { return m_runningFlows.load() > 0; }

bool StationController::WaitForFlows(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (FlowThreadsRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ReapFlows();
  return true;
}

bool StationController::StopEverything(std::optional<std::chrono::milliseconds> bound) {
  if (!m_bStopped) {
    m_bStopped = true;
    m_live.Stop();
    if (FlowThreadsRunning()) {
      // Closing while a flow runs: cancel it (off this thread, as a click
      // does) and wait for it, so that nothing reports to a closed window.
      m_state.m_bCancelRequested = 1;
      RequestCancel();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds::zero());
  while (WorkersRunning()) {
    if (bound && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (Flow& flow : m_flows) {
    if (flow.thread.joinable()) flow.thread.join();
  }
  m_flows.clear();
  m_bFlowActive = false;
  if (m_canceller.joinable()) m_canceller.join();
  m_live.Join();
  return true;
}

void StationController::Close(std::function<void()> closed, std::chrono::milliseconds bound) {
  if (m_bClosing) return;
  m_bClosing = true;
  // Cancels the flow and the live image without waiting here: the window
  // keeps painting the flow's last reports while it ends.
  if (StopEverything(std::chrono::milliseconds::zero())) {
    closed();
    return;
  }
  // Until the flow's own last report: why the window has not gone yet.
  ShowStatusLine(0, LoadToolText(m_config.UI_LANGUAGE, TOOL_TXT_CLOSING));
  m_closeWatcher = std::thread([this, closed = std::move(closed), bound] {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (WorkersRunning() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After every report the flow made, in order.
    m_view.Post(closed);
  });
}

bool StationController::WorkersRunning() const {
  return FlowThreadsRunning() || m_bCancelling.load() || m_live.Running();
}

void StationController::BeginFlow(FlowAction action, std::optional<int> finger) {
  // A running flow reads the selected finger: a refused click leaves it.
  if (m_bFlowActive) return;
  const ActiveLibrary library = m_state.Library();
  const FlowRoutine flow = FindFlow(SolutionOf(m_config.SOLUTION_SEL), library, action);
  if (finger) m_state.m_nSelectedFinger = *finger;
  const int on = finger.value_or(0);
  if (flow != nullptr && StartFlow([this, flow, on] { flow(*this, on); })) m_flowLibrary = library;
}

void StationController::BeginEnroll(int finger) { BeginFlow(FlowAction::kEnroll, finger); }
void StationController::BeginVerify(int finger) { BeginFlow(FlowAction::kVerify, finger); }
void StationController::BeginRemove(int finger) { BeginFlow(FlowAction::kRemove, finger); }
void StationController::BeginIdentify() { BeginFlow(FlowAction::kIdentify, std::nullopt); }

void StationController::RequestCancel() {
  // A running flow is cancelled through the library it drives, whatever a
  // device change has left in the active-library value since it started.
  const ActiveLibrary library = m_bFlowActive ? m_flowLibrary : m_state.Library();
  if (library == ActiveLibrary::Scapis) {
    if (m_state.m_bOperationBusy.load() != 0) m_state.m_bCancelRequested = 1;
  } else if (library == ActiveLibrary::DactylLink) {
    // The flag first: a flow between two library calls sees it before it
    // starts waiting again.
    m_state.m_signals.dactylLinkCancel = true;
    // Off the UI thread, so the window keeps painting and taking clicks
    // while the reader is slow to let go. A click while one is on its way
    // has nothing to add.
    if (m_bCancelling.exchange(true)) return;
    if (m_canceller.joinable()) m_canceller.join();
    m_canceller = std::thread([this] {
      m_dll.DoCancel();
      m_bCancelling = false;
    });
  }
}

void StationController::OnDeleteAll() {
  if (m_bFlowActive) return;
  DeleteAllFingers(*this);
}

void StationController::ToggleCardPower() {
  const bool powered = m_state.m_bCardPowered.load() != 0;
  ApplyStates(CardPowerStates(powered, m_state.m_bDeviceConnected.load() != 0, m_state.Library(), m_state.Counts()));
  m_state.m_bCardPowered = powered ? 0 : 1;
  SetButtonCaption(StationButton::kCardPower, Text(powered ? TXT_TURN_ON : TXT_TURN_OFF));
}

void StationController::OnSetting() {
  // The controller's own record, not the file read again.
  m_setting.Run(m_config, m_folder);
}

// ---- The live image -----------------------------------------------------

void StationController::LiveCaptureEnded() {
  m_view.Post([this] {
    if (!m_bDeviceChangeAfterLive || m_bStopped) return;
    m_bDeviceChangeAfterLive = false;
    OnDeviceChange();
    // A live image the operator left running goes on (the change itself
    // turned it off when the reader went away).
    if (m_state.m_bLiveCapture.load() != 0) m_live.Start(*this);
  });
}

void StationController::ToggleLiveCapture() {
  // A device change is waiting for the last capture: no new run meanwhile.
  if (m_bDeviceChangeAfterLive || m_bStopped) return;
  if (m_state.m_bDeviceConnected.load() == 0) return;
  if (m_state.m_bLiveCapture.load() == 0) {
    SetButtonCaption(StationButton::kContinueImage, kStopCaption);
    m_live.Start(*this);
    m_state.m_bLiveCapture = 1;
    SetButtonEnabled(StationButton::kSingleImage, false);
    SetButtonEnabled(StationButton::kSaveImage, false);
  } else {
    SetButtonCaption(StationButton::kContinueImage, kContinueImageCaption);
    m_live.Stop();
    m_state.m_bLiveCapture = 0;
    SetButtonEnabled(StationButton::kSingleImage, true);
    SetButtonEnabled(StationButton::kSaveImage, true);
  }
}

void StationController::OnSingleImage() { CaptureSingleImage(*this); }

}  // namespace dactyl::station
