#include "station/flows/enroll_thread4.h"

#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/sensor_image.h"

namespace dactyl::station {

namespace {

// The sensor's current enrolment image, 8 bits per pixel, in a buffer sized
// from the reported geometry and depth.
bool ReadEnrollImage(FlowHost& host, int& width, int& height, std::vector<unsigned char>& image8) {
  const DeviceLibraryTable& dll = host.Dll();
  unsigned char depth = 1;
  if (dll.QuerySizeEx(&width, &height, &depth) != DL_CODE_OK) return false;
  return ReadDisplayImage(dll, dll.GetEnrollImage, width, height, depth, image8);
}

}  // namespace

int EnrollThread4(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  const int limit = host.Config().ENROLL_TIMES;
  auto& stored = state.m_nEnrollCount[static_cast<std::size_t>(finger)];
  int width = 0;
  int height = 0;
  std::vector<unsigned char> image;

  if (!BeginDactylLinkEnrollment(host, finger, limit, stored)) return 1;

  int done = stored.load();
  bool aborted = false;
  while (done < limit && !aborted) {
    if (dll.DoEnrollRequest(static_cast<unsigned char>(finger)) != DL_CODE_OK) {
      aborted = true;
      break;
    }
    host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
    // A Cancel that came between two steps found no command to end: the
    // flag it left ends the run here instead of a wait for a finger.
    if (state.m_signals.dactylLinkCancel.load()) {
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
      ++done;
      ReportEnrollmentStep(host, finger, done, width, height, std::move(shown));
    } else if (r == DL_CODE_FAKE_FINGER) {
      done = stored.load() < 0 ? 0 : stored.load();
      unsigned char depth = 1;
      if (dll.QuerySizeEx(&width, &height, &depth) != DL_CODE_OK) {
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

  EndDactylLinkEnrollment(host, finger, limit, done, aborted, stored);
  return 1;
}

}  // namespace dactyl::station
