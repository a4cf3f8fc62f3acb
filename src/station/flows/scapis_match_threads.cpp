/*
 * Runs one SCAPIs verification or identification: it opens the device, checks that the card holds
 * templates, and polls the reader until an image arrives, a cancel is seen or an unexpected code
 * ends the wait. It then searches the card with that one image. Verification compares the found
 * page with the caller's finger; identification reports the page. Every path closes the device and
 * clears the busy flags, and both entry points return 1.
 */
#include "station/flows/scapis_match_threads.h"

#include <string>
#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"

namespace dactyl::station {

namespace {

enum class Match { kVerify, kIdentify };

int RunScapisMatch(FlowHost& host, Match kind, int finger) {
  const ScapisLibraryTable& scapis = host.Scapis();
  DeviceState& state = host.State();
  int templates = 0;
  state.m_bOperationBusy = 1;
  ScapisHandle handle = nullptr;
  scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
  scapis.PSGenBinImage(handle, kScapisAddress, 1);
  host.SetBusy(1);
  if (kind == Match::kIdentify) host.ClearImage();

  bool cancelled = false;
  // With no template on the card, or a failed count, the loop is skipped and the run closes
  // without any status.
  if (scapis.PSTemplateNum(handle, kScapisAddress, &templates) == kScapisPsOk && templates >= 1) {
    bool asked = false;
    for (;;) {
      if (state.m_bCancelRequested.load() != 0) {
        cancelled = true;
        break;
      }
      const int g = scapis.PSGetImage(handle, kScapisAddress);
      // Code 0 ends the loop after this one image, whatever the search gives.
      if (g == 0) {
        int width = 0;
        int height = 0;
        if (scapis.QuerySize(handle, &width, &height) == kScapisCallOk && width > 0 && height > 0) {
          std::vector<unsigned char> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
          int length = 0;
          if (scapis.PSUpImage(handle, kScapisAddress, image.data(), &length) == kScapisPsOk) {
            host.ShowImage(width, height, std::move(image));
          }
        }
        if (scapis.PSGenChar(handle, kScapisAddress, 1) == kScapisPsOk) {
          int page = 0;
          int score = 0;
          const int s = scapis.PSSearch(handle, kScapisAddress, 1, 0, 20, &page, &score);
          if (kind == Match::kVerify) {
            // Verification passes only when the search succeeds and the hit page equals the finger
            // slot; for example, a hit on page 2 for finger 3 reads unmatched.
            if (s == kScapisPsOk && page == finger) {
              host.ShowStatus(0, host.Text(TXT_MATCHED));
            } else {
              host.ShowStatus(1, host.Text(TXT_UNMATCHED));
            }
          } else if (s == kScapisPsOk) {
            host.ShowStatus(0, "Finger (" + std::to_string(page) + ") is matched");
          } else {
            host.ShowStatus(1, host.Text(TXT_NO_MATCH));
          }
        }
        break;
      }
      if (g == 2) {
        // The prompt shows once per run; later code-2 polls just wait.
        if (!asked) host.ShowStatus(0, host.Text(TXT_PRESS_FINGER));
        asked = true;
        SleepMs(kFingerPollPauseMs);
      } else if (g == 4 || g == 5 || g == 6) {
        SleepMs(kFingerPollPauseMs);
      } else {
        break;
      }
    }
  }
  scapis.PSGenBinImage(handle, kScapisAddress, 2);
  scapis.PSCloseDeviceEx(handle);
  // The cancel flag is cleared only when this run stopped on it.
  if (cancelled) state.m_bCancelRequested = 0;
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace

int VerifyThread3(FlowHost& host, int finger) { return RunScapisMatch(host, Match::kVerify, finger); }
int IdentifyThread3(FlowHost& host) { return RunScapisMatch(host, Match::kIdentify, 0); }

}  // namespace dactyl::station
