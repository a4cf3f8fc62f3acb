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

void WaitFingerLifted(FlowHost& host) {
  const std::atomic<bool>& cancel = host.State().m_signals.dactylLinkCancel;
  while (host.Dll().IsFingerOn() == DL_CODE_OK && !cancel.load()) SleepMs(kFingerPollPauseMs);
}

bool WaitFingerOn(FlowHost& host) {
  bool asked = false;
  const std::atomic<bool>& cancel = host.State().m_signals.dactylLinkCancel;
  while (host.Dll().IsFingerOn() != DL_CODE_OK) {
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
