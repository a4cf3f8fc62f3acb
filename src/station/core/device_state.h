// The main window's model of the reader: which library is active, whether an
// accepted reader answers, whether the card is switched on, the steps stored
// per finger slot, and the enabling rules that follow from them. The fields
// are shared by the UI thread and the flows' workers, so each is an atomic.
#pragma once

#include <array>
#include <atomic>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dactyl::station {

// The device library a solution drives, and the value the main window keeps
// for it (the same as its load bit; both bits together while a probe has not
// chosen yet).
enum class ActiveLibrary : int { None = 0, DactylLink = 1, Scapis = 2 };

// SOLUTION_SEL: the reader and card combination the operator chose in
// Setting (the values are the file's).
enum class Solution : int {
  None = 0,
  RvKestMsc = 1,     // DactylLink, images may come from dropped files
  RvKestPcsc = 2,    // no flows
  RvTolmMsc = 3,     // SCAPIs
  KestKestMsc = 4,   // DactylLink
  KestKestPcsc = 5,  // no flows
};
inline Solution SolutionOf(int solutionSel) { return static_cast<Solution>(solutionSel); }

// A slot counts as complete at this many steps, whatever ENROLL_TIMES says.
constexpr int kCompleteSteps = 8;

// Image files dropped on the window, consumed from the front by the
// RvKestMsc flows. Paths are UTF-8 text. Safe from any thread.
class DroppedImages {
 public:
  void Replace(const std::vector<std::string>& paths);  // a non-empty list also puts them in use
  bool TakeFirst(std::string& path);                    // removes it
  bool PeekFirst(std::string& path) const;
  bool RemoveFirst();
  int Count() const;
  void Clear();
  std::vector<std::string> Paths() const;
  // Whether the flows take their images from dropped files.
  bool InUse() const { return m_inUse.load(); }
  void StopUsing() { m_inUse = false; }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_paths;
  std::atomic<bool> m_inUse{false};
};

// What the window and the running flow share beyond the reader's model: the
// DactylLink cancel (set by Cancel while DactylLink is active; read and
// cleared by its flows) and the dropped files.
struct FlowSignals {
  std::atomic<bool> dactylLinkCancel{false};
  DroppedImages droppedImages;
};

struct DeviceState {
  std::atomic<int> m_nActiveLibrary{0};  // an ActiveLibrary (or the load bits)
  std::atomic<int> m_bDeviceConnected{0};
  std::atomic<int> m_bCardPowered{0};
  std::atomic<int> m_bOperationBusy{0};
  std::atomic<int> m_bCancelRequested{0};
  std::atomic<int> m_bLiveCapture{0};
  std::atomic<int> m_nSelectedFinger{0};
  std::array<std::atomic<int>, 6> m_nEnrollCount{};  // indexed by finger 1-5
  std::atomic<int> m_nSensorWidth{0};
  std::atomic<int> m_nSensorHeight{0};
  std::atomic<int> m_nSensorDepth{1};  // bytes a pixel of the sensor's images
  // The cancel and the dropped files of the running flow.
  FlowSignals m_signals;

  std::array<int, 5> Counts() const;
  ActiveLibrary Library() const { return static_cast<ActiveLibrary>(m_nActiveLibrary.load()); }
  bool LibraryIs(ActiveLibrary library) const { return Library() == library; }
};

// Which buttons a rule enables (true), disables (false) or leaves (empty).
struct ControlStates {
  std::array<std::optional<bool>, 5> enroll, verify, remove;
  std::optional<bool> identify, cancel, cardPower, deleteAll, setting;
  bool operator==(const ControlStates&) const = default;
};

// SetBusy: locks the device buttons while a flow runs, and unlocks them by the
// slot counts after it. Rows 2-5 only follow when `library` is DactylLink.
ControlStates SetBusyStates(bool busy, bool connected, ActiveLibrary library, const std::array<int, 5>& counts);

// RefreshControls: the enabling after a probe or a count refresh.
ControlStates RefreshControlStates(bool connected, bool powered, ActiveLibrary library,
                                   const std::array<int, 5>& counts);

// The card-power switch: `powered` is the state before the click.
ControlStates CardPowerStates(bool powered, bool connected, ActiveLibrary library, const std::array<int, 5>& counts);

// Customer-code check of ProbeDevice: the first two bytes of the product
// information, low byte first, against the low 16 bits of the configured code.
bool CustomerCodeMatches(const unsigned char* productInfo, int configuredCode);

// The 14-digit local-time base name of a saved image: yyyyMMddhhmmss.
std::string SavedImageBaseName(const std::tm& localTime);
std::string SavedImageBaseName(std::time_t when);  // in local time

}  // namespace dactyl::station
