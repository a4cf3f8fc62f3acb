/*
 * Runs identification through the device library table. Each round waits for a finger, asks which
 * slot matches, and shows that slot's text and the identification image. A cancel ends the run;
 * otherwise the first answer ends it unless CONTINUE_IDENTIFY is set. The busy flag and the busy
 * display are raised before the loop and lowered after it on every exit.
 */
#include "station/flows/identify_thread4.h"

#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/identification_image.h"

namespace dactyl::station {

std::string MatchedFingerText(const FlowHost& host, int finger) {
  if (finger < 1 || finger > 5) return host.Text(TXT_NO_MATCH);
  // Slot texts are found by offset, so the texts for slots 1 to 5 must be consecutive: slot 3
  // gives TXT_FINGER_1_MATCHED + 2.
  return host.Text(TXT_FINGER_1_MATCHED + finger - 1);
}

int IdentifyThread4(FlowHost& host) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  const bool continuous = host.Config().CONTINUE_IDENTIFY != 0;

  state.m_signals.dactylLinkCancel = false;
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  host.ClearImage();
  host.SetStatusColor(StatusColor{255, 20, 20});

  for (;;) {
    if (!WaitFingerOn(host)) {
      host.ShowStatus(1, "identify process terminated");
      state.m_signals.dactylLinkCancel = false;
      break;
    }
    unsigned char matched = 0;
    const unsigned char r = dll.DoIdentifyRequest(&matched);
    if (r == DL_CODE_MATCH) {
      host.ShowStatus(1, MatchedFingerText(host, matched));
      int width = 0;
      int height = 0;
      bool sized = false;
      std::vector<unsigned char> image;
      if (ReadIdentificationImage(host, SizeQuery::kQuerySize16, width, height, image, sized)) {
        host.ShowImage(width, height, std::move(image));
      } else {
        host.ShowStatus(1, "identify process Error");
      }
      if (!continuous) break;
      WaitFingerLifted(host);
    } else if (r == DL_CODE_CANCELING) {
      host.ShowStatus(1, "identify process terminated");
      break;
    } else if (r == DL_CODE_NOT_MATCH) {
      host.ShowStatus(1, host.Text(TXT_NO_MATCH));
      if (!continuous) break;
    } else {
      if (!continuous) break;
      WaitFingerLifted(host);
    }
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
