// What a flow needs from the window it serves. Flows never include the main
// window: they run their device calls on a worker and report through this
// interface. Every reporting call may be made from any thread; the window
// hands the change to the UI thread, in the order the calls were made.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "station/core/config_utility.h"
#include "station/core/device_library.h"
#include "station/core/device_state.h"

namespace dactyl::station {

// A colour of the status text.
struct StatusColor {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  bool operator==(const StatusColor&) const = default;
};

// Texts are UTF-8. The DactylLink cancel and the dropped files the flows
// read live in State().m_signals, owned by the host.
class FlowHost {
 public:
  virtual ~FlowHost() = default;

  // The device and the configuration (read-only for flows).
  virtual const DeviceLibraryTable& Dll() const = 0;
  virtual const ScapisLibraryTable& Scapis() const = 0;
  virtual const ConfigRecord& Config() const = 0;
  virtual DeviceState& State() = 0;
  virtual std::string Text(int key) const = 0;

  // What the operator sees.
  virtual void ShowStatus(int alarm, const std::string& text) = 0;
  virtual void SetStatusColor(StatusColor color) = 0;
  virtual void SetProgress(int finger, int position) = 0;
  virtual void ShowImage(int width, int height, std::vector<unsigned char> pixels) = 0;
  virtual void ClearImage() = 0;
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;
  // Images handed over but not yet shown: the live image waits while the
  // window is behind, so frames never pile up.
  virtual int ImagesInFlight() const { return 0; }
  // The live image's worker has made its last library call; called on that
  // worker, after Running() turned false.
  virtual void LiveCaptureEnded() {}

  // The device-state operations the flows call.
  virtual void SetBusy(int busy) = 0;
  virtual void RefreshEnrollCounts() = 0;  // device calls on the caller's thread
  virtual void RefreshControls() = 0;

  // The record of half-filled slots: an enrolment marks its slot (with the
  // steps it is to take) before its first press and clears it once the slot
  // is complete or deleted; a removal clears it. A host that keeps no record
  // ignores both.
  virtual void MarkPartialSlot(int /*finger*/, int /*steps*/) {}
  virtual void ClearPartialSlot(int /*finger*/) {}
};

// Pauses between calls of the finger-present and finger-lifted waits and the
// SCAPIs polling loops, so a waiting flow neither spins a core nor floods the
// reader.
constexpr int kFingerPollPauseMs = 30;

void SleepMs(int milliseconds);

// The start both DactylLink enrolments share: clears the cancel flags, marks
// the operation and the window busy, and reads how many templates the slot
// already holds into `stored`. On a failed read it reports "Enrollment
// process fail", frees the window and returns false. It also returns false,
// saying so, when the card keeps fewer templates a finger than the run's
// `limit` of steps: nothing is sent to the card then.
bool BeginDactylLinkEnrollment(FlowHost& host, int finger, int limit, std::atomic<int>& stored);

// An accepted press of a DactylLink enrolment: shows its image, moves the
// finger's bar to `done` and asks for the lift.
void ReportEnrollmentStep(FlowHost& host, int finger, int done, int width, int height,
                          std::vector<unsigned char> image);

// The end both DactylLink enrolments share. A run that went through settles
// the LEDs and reports the enrolment done (when all `limit` steps are in); an
// aborted one deletes the half-enrolled slot (leaving it marked for clearing
// when the reader is away), settles the LEDs, reads the counts again and reports
// "Enrollment terminated". Either way the window is freed.
void EndDactylLinkEnrollment(FlowHost& host, int finger, int limit, int done, bool aborted, std::atomic<int>& stored);

// The status text of an enrolment whose steps exceed what the card keeps, in
// the window's language.
std::string EnrollTimesAboveCapacityText(const FlowHost& host, int capacity);

}  // namespace dactyl::station
