#include "station/flows/enroll_thread4.h"

#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/settle_card_leds.h"

namespace dactyl::station {

namespace {

// The sensor's current image, 8 bits per pixel, in a buffer sized from the
// reported geometry and depth.
bool ReadEnrollImage(FlowHost& host, int& width, int& height, std::vector<unsigned char>& image8) {
  const DeviceLibraryTable& dll = host.Dll();
  unsigned char depth = 1;
  if (dll.QuerySizeEx(&width, &height, &depth) != 1 || width <= 0 || height <= 0) return false;
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<unsigned char> raw(pixels * (depth == 2 ? 2 : 1), 0);
  if (dll.GetEnrollImage(raw.data()) != 1) return false;
  if (depth == 2) {
    image8.assign(pixels, 0);
    dll.Trans16To8Img(raw.data(), image8.data(), width, height);
  } else {
    image8 = std::move(raw);
  }
  return true;
}

}  // namespace

int EnrollThread4(FlowHost& host) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  const int limit = host.Config().ENROLL_TIMES;
  const int finger = state.m_nSelectedFinger.load();
  auto& stored = state.m_nEnrollCount[static_cast<std::size_t>(finger)];
  int width = 0;
  int height = 0;
  std::vector<unsigned char> image;

  if (!BeginDactylLinkEnrollment(host, finger, limit, stored)) return 1;

  int done = stored.load();
  bool aborted = false;
  while (done < limit && !aborted) {
    if (dll.DoEnrollRequest(static_cast<unsigned char>(finger)) != 1) {
      aborted = true;
      break;
    }
    host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
    // A Cancel that came between two steps found no command to end: the
    // flag it left ends the run here instead of a wait for a finger.
    if (g_bDactylLinkCancel.load()) {
      aborted = true;
      break;
    }
    const unsigned char r = dll.CheckEnrollStatus();
    if (r == DL_CODE_OK) {
      SleepMs(100);
      if (stored.load() < limit) stored.fetch_add(1);
      std::vector<unsigned char> shown;
      if (!ReadEnrollImage(host, width, height, shown)) {
        aborted = true;
        break;
      }
      host.ShowImage(width, height, std::move(shown));
      ++done;
      host.SetProgress(finger, done);
      host.ShowStatus(0, host.Text(TXT_LIFT_FINGER));
    } else if (r == DL_CODE_FAKE_FINGER) {
      done = stored.load() < 0 ? 0 : stored.load();
      unsigned char depth = 1;
      if (dll.QuerySizeEx(&width, &height, &depth) != 1) {
        aborted = true;
        break;
      }
      // The press is read off the card and not shown.
      std::vector<unsigned char> discarded(static_cast<std::size_t>(width > 0 ? width : 0) *
                                               static_cast<std::size_t>(height > 0 ? height : 0) *
                                               (depth == 2 ? 2u : 1u) +
                                           1);
      dll.GetEnrollImage(discarded.data());
      host.ShowStatus(0, host.Text(TXT_LIFT_FINGER));
    } else {
      aborted = true;
    }
  }

  if (!aborted) {
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLLING));
    SleepMs(2000);
    SettleCardLeds(host);
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLL_DONE));
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    return 1;
  }

  state.m_bCancelRequested = 1;
  SleepMs(2000);
  // A reader that went away keeps the half-enrolled slot: the window clears
  // it when the reader is back.
  if (dll.DoDeleteFingerRequest(static_cast<unsigned char>(finger)) != 1) {
    state.m_nPartialSlots |= PartialSlotBit(finger);
  }
  SettleCardLeds(host);
  if (done < limit) {
    int remaining = 0;
    if (dll.QueryEnrollAmount(static_cast<unsigned char>(finger), &remaining) == 1) stored = remaining;
  }
  state.m_bCancelRequested = 0;
  state.m_bOperationBusy = 0;
  stored = 0;
  host.RefreshEnrollCounts();
  host.SetBusy(0);
  host.ShowStatus(0, QStringLiteral("Enrollment terminated"));
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
