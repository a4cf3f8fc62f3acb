#include "station/flows/identification_image.h"

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"

namespace dactyl::station {

bool ReadIdentificationImage(FlowHost& host, SizeQuery query, int& width, int& height,
                             std::vector<unsigned char>& image8, bool& sized) {
  const DeviceLibraryTable& dll = host.Dll();
  unsigned char depth = 1;
  bool ok = false;
  switch (query) {
    case SizeQuery::kQuerySizeEx: ok = dll.QuerySizeEx(&width, &height, &depth) == 1; break;
    case SizeQuery::kQuerySize16: ok = dll.QuerySize_16(&width, &height) == 1; depth = 2; break;
    case SizeQuery::kQuerySize: ok = dll.QuerySize(&width, &height) == 1; break;
  }
  sized = ok && width > 0 && height > 0;
  if (!sized) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<unsigned char> raw(pixels * (depth == 2 ? 2 : 1), 0);
  if (dll.GetIdentifyImage(raw.data()) != 1) return false;
  if (depth == 2) {
    image8.assign(pixels, 0);
    dll.Trans16To8Img(raw.data(), image8.data(), width, height);
  } else {
    image8 = std::move(raw);
  }
  return true;
}

void WaitFingerLifted(FlowHost& host) {
  while (host.Dll().IsFingerOn() == 1 && !g_bDactylLinkCancel.load()) SleepMs(kFingerPollPauseMs);
}

bool WaitFingerOn(FlowHost& host) {
  bool asked = false;
  while (host.Dll().IsFingerOn() != 1) {
    if (g_bDactylLinkCancel.load()) return false;
    if (!asked) {
      host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
      asked = true;
    }
    SleepMs(kFingerPollPauseMs);
  }
  return true;
}

}  // namespace dactyl::station
