/*
 * Runs enrolment, verification and identification on a reader driven through the device library
 * table. Enrolment resumes from the slot's stored step count. It repeats an enroll request and a
 * status check until ENROLL_TIMES steps are done, shows each accepted step's image and passes the
 * outcome to EndDactylLinkEnrollment. Verification and identification loop on WaitFingerOn and
 * DoIdentifyRequest and show a text and the identification image; with the continuous setting they
 * wait for the finger to lift and go again. Both raise the busy flag and display before their loop
 * and lower them after it.
 */
#include "station/flows/kest_kest_msc.h"

#include <string>
#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/identification_image.h"
#include "station/flows/sensor_image.h"

namespace dactyl::station {

namespace {

// The sensor's current enrolment image, 8 bits per pixel, in a buffer sized
// from the reported geometry and depth.
bool ReadEnrollImage(FlowHost& host, int& width, int& height, std::vector<unsigned char>& image8) {
  const DeviceLibraryTable& dll = host.Dll();
  unsigned char depth = 1;
  // A failed size query returns false before anything is read.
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

  // When the start is refused the flow returns at once and EndDactylLinkEnrollment is not called.
  if (!BeginDactylLinkEnrollment(host, finger, limit, stored)) return 1;

  // A partly enrolled slot resumes: with 2 steps stored and ENROLL_TIMES 4, two more presses are
  // asked for.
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
      // The stored count rises by one only while it is below limit.
      if (stored.load() < limit) stored.fetch_add(1);
      std::vector<unsigned char> shown;
      if (!ReadEnrollImage(host, width, height, shown)) {
        aborted = true;
        break;
      }
      ++done;
      ReportEnrollmentStep(host, finger, done, width, height, std::move(shown));
    } else if (r == DL_CODE_FAKE_FINGER) {
      // A fake finger does not count: done falls back to the stored count (a negative one is taken
      // as 0), so the same step is asked for again.
      done = stored.load() < 0 ? 0 : stored.load();
      unsigned char depth = 1;
      // The size and depth set the buffer the rejected press is read into: 256 x 360 at depth 2
      // needs 184321 bytes, including one spare byte.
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

  // Every way out of the loop reaches here, passing the steps done and whether the run aborted.
  EndDactylLinkEnrollment(host, finger, limit, done, aborted, stored);
  return 1;
}

namespace {
// Red is set at the start of each verify round; blue marks a continuous match.
constexpr StatusColor kRed{255, 20, 20};
constexpr StatusColor kBlue{27, 27, 186};

// False when the size query failed (the run ends).
bool ShowVerifyImage(FlowHost& host) {
  int width = 0;
  int height = 0;
  bool sized = false;
  std::vector<unsigned char> image;
  if (ReadIdentificationImage(host, SizeQuery::kQuerySizeEx, width, height, image, sized)) {
    host.ShowImage(width, height, std::move(image));
    return true;
  }
  host.ShowStatus(1, "Verify process Error");
  // A failed image read after a successful size query shows the error but returns true, so the run
  // goes on.
  return sized;
}
}  // namespace

int VerifyThread4(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  const bool continuous = host.Config().CONTINUE_VERIFY != 0;
  int matches = 0;
  int mismatches = 0;
  // In continuous mode the text carries both counters, for example "Verify process
  // terminated(match : 3, unmatch 1)".
  const auto terminated = [&] {
    return continuous ? "Verify process terminated(match : " + std::to_string(matches) + ", unmatch " +
                            std::to_string(mismatches) + ")"
                      : std::string("Verify process terminated");
  };

  state.m_signals.dactylLinkCancel = false;
  state.m_bOperationBusy = 1;
  host.SetBusy(1);
  host.ClearImage();

  for (;;) {
    // Set again each round because a continuous match turned the colour blue.
    host.SetStatusColor(kRed);
    if (!WaitFingerOn(host)) {
      host.ShowStatus(1, terminated());
      state.m_signals.dactylLinkCancel = false;
      break;
    }
    unsigned char matched = 0;
    const unsigned char r = dll.DoIdentifyRequest(&matched);
    if (r == DL_CODE_MATCH) {
      // A match of another slot counts as a mismatch.
      if (matched == finger) {
        if (continuous) {
          ++matches;
          host.SetStatusColor(kBlue);
          host.ShowStatus(0, "Matched : " + std::to_string(matches));
        } else {
          host.ShowStatus(0, host.Text(TXT_MATCHED));
        }
      } else if (continuous) {
        ++mismatches;
        host.ShowStatus(1, "Unmatched : " + std::to_string(mismatches));
      } else {
        host.ShowStatus(1, host.Text(TXT_UNMATCHED));
      }
      if (!ShowVerifyImage(host)) break;
      if (!continuous) break;
      WaitFingerLifted(host);
    } else if (r == DL_CODE_CANCELING) {
      host.ShowStatus(1, terminated());
      break;
    } else if (r == DL_CODE_NOT_MATCH) {
      // In one-shot mode a no-match ends the run without an image; in continuous mode the image is
      // shown and the result of showing it is ignored.
      if (!continuous) {
        host.ShowStatus(1, host.Text(TXT_UNMATCHED));
        break;
      }
      ++mismatches;
      host.ShowStatus(1, "Unmatched : " + std::to_string(mismatches));
      ShowVerifyImage(host);
      WaitFingerLifted(host);
    } else {
      // Any other code ends the run in both modes.
      host.ShowStatus(1, "Verify Error");
      break;
    }
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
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
      // Identification sizes its image with the 16-bit query, while verification uses the extended
      // one.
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
      // Any other code ends a one-shot run silently; a continuous run waits for the lift and tries
      // again.
      if (!continuous) break;
      WaitFingerLifted(host);
    }
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
