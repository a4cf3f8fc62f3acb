#include "station/flows/delete_all_fingers.h"

#include "station/flows/flow_host.h"

namespace dactyl::station {

void DeleteAllFingers(FlowHost& host) {
  DeviceState& state = host.State();
  const int library = state.m_nActiveLibrary.load();
  bool deleted = false;
  if (library == 2) {
    const ScapisLibraryTable& scapis = host.Scapis();
    ScapisHandle handle = nullptr;
    scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    scapis.PSGenBinImage(handle, kScapisAddress, 1);
    deleted = scapis.PSEmpty(handle, kScapisAddress) == 0;
    scapis.PSGenBinImage(handle, kScapisAddress, 2);
    scapis.PSCloseDeviceEx(handle);
  } else if (library == 1) {
    deleted = true;
    for (unsigned char finger = 1; finger <= 5 && deleted; ++finger) {
      deleted = host.Dll().DoDeleteFingerRequest(finger) == 1;
    }
  } else {
    return;
  }
  if (deleted) {
    host.ShowStatus(0, QStringLiteral("All enrolled finger are deleted"));
  } else {
    host.ShowStatus(1, QStringLiteral("Fail to delete enrolled finger"));
  }
  host.RefreshEnrollCounts();
  host.RefreshControls();
}

int RemoveThreadScapis(FlowHost& host) {
  DeleteAllFingers(host);
  return 1;
}

}  // namespace dactyl::station
