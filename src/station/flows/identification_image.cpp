#include "station/flows/identification_image.h"

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/sensor_image.h"

namespace dactyl::station {

bool ReadIdentificationImage(FlowHost& host, SizeQuery query, int& width, int& height,
                             std::vector<unsigned char>& image8, bool& sized) {
  const DeviceLibraryTable& dll = host.Dll();
  unsigned char depth = 1;
  bool ok = false;
  switch (query) {
    case SizeQuery::kQuerySizeEx: ok = dll.QuerySizeEx(&width, &height, &depth) == DL_CODE_OK; break;
    case SizeQuery::kQuerySize16:
      ok = dll.QuerySize_16(&width, &height) == DL_CODE_OK;
      depth = 2;
      break;
    case SizeQuery::kQuerySize: ok = dll.QuerySize(&width, &height) == DL_CODE_OK; break;
  }
  sized = ok && width > 0 && height > 0;
  if (!sized) return false;
  return ReadDisplayImage(dll, dll.GetIdentifyImage, width, height, depth, image8);
}

std::string MatchedFingerText(const FlowHost& host, int finger) {
  if (finger < 1 || finger > 5) return host.Text(TXT_NO_MATCH);
  return host.Text(TXT_FINGER_1_MATCHED + finger - 1);
}

void WaitFingerLifted(FlowHost& host) {
  const std::atomic<bool>& cancel = host.State().m_signals.dactylLinkCancel;
  while (host.Dll().IsFingerOn() == DL_CODE_OK && !cancel.load()) SleepMs(kFingerPollPauseMs);
}

bool WaitFingerOn(FlowHost& host) {
  bool asked = false;
  const std::atomic<bool>& cancel = host.State().m_signals.dactylLinkCancel;
  // Looked at before every new request, also with the finger still on the
  // sensor: a Cancel that ended the wait for the lift ends the run here,
  // before the next identification clears the library's cancel.
  if (cancel.load()) return false;
  for (;;) {
    const int finger = host.Dll().IsFingerOn();
    if (finger == DL_CODE_OK) break;
    // The reader stopped answering (unplugged, perhaps plugged back at once
    // as a new device): no finger will ever come through this connection.
    if (finger < 0) return false;
    if (cancel.load()) return false;
    if (!asked) {
      host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
      asked = true;
    }
    SleepMs(kFingerPollPauseMs);
  }
  return true;
}

}  // namespace dactyl::station
