#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"
#include "station/core/tool_text.h"
#include "station/core/ui_text.h"
#include "station/flows/settle_card_leds.h"

namespace dactyl::station {

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool BeginDactylLinkEnrollment(FlowHost& host, int finger, int limit, std::atomic<int>& stored) {
  DeviceState& state = host.State();
  state.m_bCancelRequested = 0;
  state.m_signals.dactylLinkCancel = false;  // a stale Cancel would end the coming waits at once
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  int count = 0;
  if (host.Dll().QueryEnrollAmount(static_cast<unsigned char>(finger), &count) != DL_CODE_OK) {
    state.m_bOperationBusy = 0;
    stored = 0;
    host.SetBusy(0);
    host.ShowStatus(1, "Enrollment process fail");
    return false;
  }
  stored = count;
  // A card keeps a fixed number of templates a finger: the step after the
  // last one it keeps fails and the slot is deleted, so the presses before
  // it would be lost. Such a run takes no press at all.
  unsigned char capacity = 0;
  if (host.Dll().max_enroll_per_finger(&capacity) == DL_CODE_OK && limit > capacity) {
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    host.ShowStatus(1, EnrollTimesAboveCapacityText(host, capacity));
    return false;
  }
  // Recorded before the first press: should the tool end before this run
  // does, the next start deletes what it left (and never a complete slot).
  host.MarkPartialSlot(finger, limit);
  return true;
}

void ReportEnrollmentStep(FlowHost& host, int finger, int done, int width, int height,
                          std::vector<unsigned char> image) {
  host.ShowImage(width, height, std::move(image));
  host.SetProgress(finger, done);
  host.ShowStatus(0, host.Text(TXT_LIFT_FINGER));
}

void EndDactylLinkEnrollment(FlowHost& host, int finger, int limit, int done, bool aborted, std::atomic<int>& stored) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  if (!aborted) {
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLLING));
    SleepMs(2000);
    SettleCardLeds(host);
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLL_DONE));
    host.ClearPartialSlot(finger);
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    return;
  }
  state.m_bCancelRequested = 1;
  SleepMs(2000);
  // A reader that went away keeps the half-enrolled slot, and the record
  // keeps it marked: the window clears it when the reader is back.
  if (dll.DoDeleteFingerRequest(static_cast<unsigned char>(finger)) == DL_CODE_OK) host.ClearPartialSlot(finger);
  SettleCardLeds(host);
  if (done < limit) {
    int remaining = 0;
    if (dll.QueryEnrollAmount(static_cast<unsigned char>(finger), &remaining) == DL_CODE_OK) stored = remaining;
  }
  state.m_bCancelRequested = 0;
  state.m_bOperationBusy = 0;
  stored = 0;
  host.RefreshEnrollCounts();
  host.SetBusy(0);
  host.ShowStatus(0, "Enrollment terminated");
  host.SetBusy(0);
}

std::string EnrollTimesAboveCapacityText(const FlowHost& host, int capacity) {
  return LoadToolText(host.Config().UI_LANGUAGE, TOOL_TXT_ENROLL_TIMES_ABOVE_CAPACITY, {std::to_string(capacity)});
}

}  // namespace dactyl::station
