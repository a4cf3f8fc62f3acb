/*
 * Deletes a finger slot through the device library table, then rereads the slot's enrolled count
 * and resets its progress.
 */
#include "station/flows/remove_thread.h"

#include "station/flows/flow_host.h"

namespace dactyl::station {

int RemoveThread(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  if (dll.DoDeleteFingerRequest(static_cast<unsigned char>(finger)) == DL_CODE_OK) {
    host.ClearPartialSlot(finger);
  }
  state.m_bOperationBusy = 0;
  int count = 0;
  // If the query fails, the stored count keeps its old value.
  if (dll.QueryEnrollAmount(static_cast<unsigned char>(finger), &count) == DL_CODE_OK) {
    state.m_nEnrollCount[static_cast<std::size_t>(finger)] = count;
    host.SetProgress(finger, 0);
  }
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
