// The main window's model of the reader: which library is active, whether an
// accepted reader answers, whether the card is switched on, the steps stored
// per finger slot, and the enabling rules that follow from them. The fields
// are shared by the UI thread and the flows' workers, so each is an atomic.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace dactyl::station {

// A slot counts as complete at this many steps, whatever ENROLL_TIMES says.
constexpr int kCompleteSteps = 8;

constexpr int PartialSlotBit(int finger) { return 1 << finger; }

struct DeviceState {
  std::atomic<int> m_nActiveLibrary{0};  // 0 none, 1 DactylLink, 2 SCAPIs (or the load bits)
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
  // Finger slots (PartialSlotBit) that an ended enrolment could not clear on
  // the card, the reader being away: cleared when it comes back.
  std::atomic<int> m_nPartialSlots{0};

  std::array<int, 5> Counts() const;
};

// Which buttons a rule enables (true), disables (false) or leaves (empty).
struct ControlStates {
  std::array<std::optional<bool>, 5> enroll, verify, remove;
  std::optional<bool> identify, cancel, cardPower, deleteAll, setting;
  bool operator==(const ControlStates&) const = default;
};

// SetBusy: locks the device buttons while a flow runs, and unlocks them by the
// slot counts after it. Rows 2-5 only follow when `library` is 1.
ControlStates SetBusyStates(bool busy, bool connected, int library, const std::array<int, 5>& counts);

// RefreshControls: the enabling after a probe or a count refresh.
ControlStates RefreshControlStates(bool connected, bool powered, int library, const std::array<int, 5>& counts);

// The card-power switch: `powered` is the state before the click.
ControlStates CardPowerStates(bool powered, bool connected, int library, const std::array<int, 5>& counts);

// Customer-code check of ProbeDevice: the first two bytes of the product
// information, low byte first, against the low 16 bits of the configured code.
bool CustomerCodeMatches(const unsigned char* productInfo, int configuredCode);

// Set by Cancel while the DactylLink library is active; read and cleared by
// the solution-4 flows.
extern std::atomic<bool> g_bDactylLinkCancel;

// Image files dropped on the window, consumed from the front by the
// solution-1 flows.
class DroppedImages {
 public:
  void Replace(const QStringList& paths);  // a non-empty list also sets the mode
  bool TakeFirst(QString& path);           // removes it
  bool PeekFirst(QString& path) const;
  bool RemoveFirst();
  int Count() const;
  void Clear();
  QStringList Paths() const;

 private:
  mutable std::mutex m_mutex;
  QStringList m_paths;
};
extern DroppedImages g_droppedImages;
extern std::atomic<bool> g_bUseDroppedImages;

// The narrow form of a path for the C file functions (the local 8-bit
// encoding); empty when nothing converts.
std::string WideToAnsi(const QString& wide);

// The 14-digit local-time base name of a saved image: yyyyMMddhhmmss.

QString SavedImageBaseName(const QDateTime& localTime);

}  // namespace dactyl::station
