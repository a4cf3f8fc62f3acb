#include <chrono>
#include <thread>

#include "station/flows/flow_host.h"

namespace dactyl::station {

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool BeginDactylLinkEnrollment(FlowHost& host, int finger, std::atomic<int>& stored) {
  DeviceState& state = host.State();
  state.m_bCancelRequested = 0;
  g_bDactylLinkCancel = false;  // a stale Cancel would end the coming waits at once
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  int count = 0;
  if (host.Dll().QueryEnrollAmount(static_cast<unsigned char>(finger), &count) != 1) {
    state.m_bOperationBusy = 0;
    stored = 0;
    host.SetBusy(0);
    host.ShowStatus(1, QStringLiteral("Enrollment process fail"));
    return false;
  }
  stored = count;
  return true;
}

}  // namespace dactyl::station
