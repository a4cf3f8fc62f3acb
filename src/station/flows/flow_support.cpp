#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"

namespace dactyl::station {

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool BeginDactylLinkEnrollment(FlowHost& host, int finger, int limit, std::atomic<int>& stored) {
  DeviceState& state = host.State();
  state.m_bCancelRequested = 0;
  g_bDactylLinkCancel = false;  // a stale Cancel would end the coming waits at once
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  // This run takes the slot over, whatever an earlier one left in it.
  state.m_nPartialSlots &= ~PartialSlotBit(finger);
  int count = 0;
  if (host.Dll().QueryEnrollAmount(static_cast<unsigned char>(finger), &count) != 1) {
    state.m_bOperationBusy = 0;
    stored = 0;
    host.SetBusy(0);
    host.ShowStatus(1, QStringLiteral("Enrollment process fail"));
    return false;
  }
  stored = count;
  // A card keeps a fixed number of templates a finger: the step after the
  // last one it keeps fails and the slot is deleted, so the presses before
  // it would be lost. Such a run takes no press at all.
  unsigned char capacity = 0;
  if (host.Dll().max_enroll_per_finger(&capacity) == 1 && limit > capacity) {
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    host.ShowStatus(1, EnrollTimesAboveCapacityText(capacity));
    return false;
  }
  return true;
}

QString EnrollTimesAboveCapacityText(int capacity) {
  return QStringLiteral("This card keeps %1 samples of a finger: choose %1 times or fewer in Setting").arg(capacity);
}

}  // namespace dactyl::station
