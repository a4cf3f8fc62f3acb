/*
 * Runs enrolment, verification and identification through the Scapis library table. Each flow
 * opens its own device handle, calls PSGenBinImage with 1 after opening and with 2 before closing,
 * and polls PSGetImage while checking m_bCancelRequested each round. Enrolment turns ENROLL_TIMES
 * accepted images into numbered character buffers and stores them in the finger's slot.
 * Verification and identification share RunScapisMatch, which searches with one image and ends.
 */
#include "station/flows/rv_tolm_msc.h"

#include <string>
#include <vector>

#include "station/core/ui_text.h"
#include "station/flows/flow_host.h"

namespace dactyl::station {

int EnrollThread3(FlowHost& host, int finger) {
  const ScapisLibraryTable& scapis = host.Scapis();
  DeviceState& state = host.State();
  const int limit = host.Config().ENROLL_TIMES;
  auto& stored = state.m_nEnrollCount[static_cast<std::size_t>(finger)];
  bool liftPending = false;
  state.m_bOperationBusy = 1;
  ScapisHandle handle = nullptr;
  scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
  scapis.PSGenBinImage(handle, kScapisAddress, 1);
  // Called on each way out once the handle is open, so the opening call with 1 is always paired
  // with the call with 2.
  const auto close = [&] {
    scapis.PSGenBinImage(handle, kScapisAddress, 2);
    scapis.PSCloseDeviceEx(handle);
  };

  int count = 0;
  const int q = scapis.QueryEnrollAmount(handle, finger, &count);
  // The device's count is stored before the call result is checked; a failed query resets it to 0.
  stored = count;
  host.SetBusy(1);
  // Only the low byte of the result is compared.
  if ((q & 0xFF) != kScapisCallOk) {
    close();
    state.m_bOperationBusy = 0;
    stored = 0;
    host.SetBusy(0);
    host.ShowStatus(0, "Enrollment terminated");
    return 1;
  }

  int done = stored.load();
  bool failed = false;
  bool cancelled = false;
  std::string lastStatus;
  const auto status = [&](int alarm, const std::string& text) {
    // The loop polls without end while nothing changes: one report a change.
    if (text == lastStatus) return;
    lastStatus = text;
    host.ShowStatus(alarm, text);
  };
  while (done < limit) {
    if (state.m_bCancelRequested.load() != 0) {
      cancelled = true;
      break;
    }
    const int g = scapis.PSGetImage(handle, kScapisAddress);
    if (g == 0) {
      // After a counted image a lift is pending: further 0 results only repeat the lift prompt
      // until code 2 (with the press prompt) or code 7 clears it, so each step needs a fresh
      // press.
      if (liftPending) {
        status(0, host.Text(TXT_LIFT_FINGER));
        SleepMs(kFingerPollPauseMs);
        continue;
      }
      int width = 0;
      int height = 0;
      // The image is shown only when the size is valid and the upload succeeds; a failed display
      // does not stop the step.
      if (scapis.QuerySize(handle, &width, &height) == kScapisCallOk && width > 0 && height > 0) {
        std::vector<unsigned char> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        int length = 0;
        if (scapis.PSUpImage(handle, kScapisAddress, image.data(), &length) == kScapisPsOk) {
          host.ShowImage(width, height, std::move(image));
        }
      }
      // done is raised first so the buffers are numbered from 1: with a limit of 3, the images go
      // to buffers 1, 2 and 3.
      ++done;
      if (scapis.PSGenChar(handle, kScapisAddress, done) != kScapisPsOk) {
        failed = true;
        break;
      }
      if (stored.load() < limit) stored.fetch_add(1);
      liftPending = true;
      host.SetProgress(finger, done);
    } else if (g == 2) {
      status(0, host.Text(TXT_PRESS_FINGER));
      liftPending = false;
      SleepMs(kFingerPollPauseMs);
    } else if (g == 4 || g == 5 || g == 6) {
      status(1, "Invalid Fingerprint");
      SleepMs(kFingerPollPauseMs);
    } else if (g == 7) {
      status(1, "Fake Fingerprint");
      liftPending = false;
      SleepMs(kFingerPollPauseMs);
    } else {
      failed = true;
      break;
    }
  }

  // Reached only with done at least limit. Both texts need done to equal limit exactly, so a
  // stored count already above limit skips the loop and the texts but still stores.
  if (!failed && !cancelled) {
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLLING));
    scapis.PSStoreChar(handle, kScapisAddress, 8, finger);
    if (done == limit) host.ShowStatus(0, host.Text(TXT_ENROLL_DONE));
    close();
    state.m_bOperationBusy = 0;
    host.SetBusy(0);
    return 1;
  }
  // The failed or cancelled path clears the stored count and refreshes the counts shown. It resets
  // the cancel request only if the cancel caused the end.
  close();
  if (cancelled) state.m_bCancelRequested = 0;
  state.m_bOperationBusy = 0;
  stored = 0;
  host.RefreshEnrollCounts();
  host.SetBusy(0);
  host.ShowStatus(0, "Enrollment terminated");
  return 1;
}

namespace {

enum class Match { kVerify, kIdentify };

// Identification clears the shown image first; verification keeps it until a new one arrives.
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
  // Without at least one template nothing is captured and the handle is closed at once.
  if (scapis.PSTemplateNum(handle, kScapisAddress, &templates) == kScapisPsOk && templates >= 1) {
    bool asked = false;
    for (;;) {
      if (state.m_bCancelRequested.load() != 0) {
        cancelled = true;
        break;
      }
      const int g = scapis.PSGetImage(handle, kScapisAddress);
      // The first accepted image ends the loop after one search, whatever the result; a failed
      // PSGenChar ends the loop with no status.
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
            // Verification passes only when the search succeeds on the page equal to the finger.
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
  if (cancelled) state.m_bCancelRequested = 0;
  state.m_bOperationBusy = 0;
  host.SetBusy(0);
  return 1;
}

}  // namespace

int VerifyThread3(FlowHost& host, int finger) { return RunScapisMatch(host, Match::kVerify, finger); }
int IdentifyThread3(FlowHost& host) { return RunScapisMatch(host, Match::kIdentify, 0); }

}  // namespace dactyl::station
