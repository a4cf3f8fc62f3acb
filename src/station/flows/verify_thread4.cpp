/*
 * Runs DactylLink verification of one finger slot, either once or, with CONTINUE_VERIFY set, in a
 * loop that counts matches and mismatches. Each pass waits for a finger, asks the library which
 * slot it matches, reports and shows the image. In continuous mode it then waits for the finger to
 * lift before the next pass. A failed wait, a cancel from the library or an unknown code ends the
 * run.
 */
#include "station/flows/verify_thread4.h"

#include <string>
#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"
#include "station/flows/identification_image.h"

namespace dactyl::station {

namespace {
// Red is set before each wait; blue only marks a continuous match.
constexpr StatusColor kRed{255, 20, 20};
constexpr StatusColor kBlue{27, 27, 186};

// False when the size query failed (the run ends).
bool ShowVerifyImage(FlowHost& host) {
  int width = 0;
  int height = 0;
  bool sized = false;
  std::vector<unsigned char> image;
  // On a failed read the error shows, and the run goes on only when ReadIdentificationImage
  // reported the size as obtained.
  if (ReadIdentificationImage(host, SizeQuery::kQuerySizeEx, width, height, image, sized)) {
    host.ShowImage(width, height, std::move(image));
    return true;
  }
  host.ShowStatus(1, "Verify process Error");
  return sized;
}
}  // namespace

int VerifyThread4(FlowHost& host, int finger) {
  const DeviceLibraryTable& dll = host.Dll();
  DeviceState& state = host.State();
  const bool continuous = host.Config().CONTINUE_VERIFY != 0;
  int matches = 0;
  int mismatches = 0;
  // In continuous mode, after 3 matches and 1 mismatch this reads "Verify process terminated(match
  // : 3, unmatch 1)".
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
    host.SetStatusColor(kRed);
    if (!WaitFingerOn(host)) {
      host.ShowStatus(1, terminated());
      state.m_signals.dactylLinkCancel = false;
      break;
    }
    unsigned char matched = 0;
    const unsigned char r = dll.DoIdentifyRequest(&matched);
    if (r == DL_CODE_MATCH) {
      // A match to another slot counts as unmatched; in single mode the run ends after its image.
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
      if (!continuous) {
        host.ShowStatus(1, host.Text(TXT_UNMATCHED));
        break;
      }
      ++mismatches;
      host.ShowStatus(1, "Unmatched : " + std::to_string(mismatches));
      // Here the image result is ignored, so a failed size query does not end continuous mode.
      ShowVerifyImage(host);
      WaitFingerLifted(host);
    } else {
      host.ShowStatus(1, "Verify Error");
      break;
    }
  }
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace dactyl::station
