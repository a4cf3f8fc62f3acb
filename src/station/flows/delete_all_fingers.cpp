/*
 * Deletes every enrolled finger through whichever library the device state marks active. It
 * reports the outcome on the status line, then refreshes the counts and the controls. With no
 * active library it returns without any report or refresh.
 */
#include "station/flows/delete_all_fingers.h"

#include "station/flows/flow_host.h"

namespace dactyl::station {

void DeleteAllFingers(FlowHost& host) {
  DeviceState& state = host.State();
  const ActiveLibrary library = state.Library();
  bool deleted = false;
  if (library == ActiveLibrary::Scapis) {
    const ScapisLibraryTable& scapis = host.Scapis();
    ScapisHandle handle = nullptr;
    scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    scapis.PSGenBinImage(handle, kScapisAddress, 1);
    // Only PSEmpty's result decides which status line is shown.
    deleted = scapis.PSEmpty(handle, kScapisAddress) == kScapisPsOk;
    scapis.PSGenBinImage(handle, kScapisAddress, 2);
    scapis.PSCloseDeviceEx(handle);
  } else if (library == ActiveLibrary::DactylLink) {
    deleted = true;
    // The loop stops at the first slot the library refuses, so a failure at slot 3 leaves slots 4
    // and 5 untouched.
    for (unsigned char finger = 1; finger <= 5 && deleted; ++finger) {
      deleted = host.Dll().DoDeleteFingerRequest(finger) == DL_CODE_OK;
    }
  } else {
    return;
  }
  if (deleted) {
    host.ShowStatus(0, "All enrolled finger are deleted");
  } else {
    host.ShowStatus(1, "Fail to delete enrolled finger");
  }
  host.RefreshEnrollCounts();
  host.RefreshControls();
}

int RemoveThreadScapis(FlowHost& host) {
  DeleteAllFingers(host);
  // The result is 1 whatever the outcome.
  return 1;
}

}  // namespace dactyl::station
