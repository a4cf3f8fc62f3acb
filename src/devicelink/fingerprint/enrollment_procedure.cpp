// The enrollment procedure: the whole sequence of presses on a library thread,
// each event reported through the caller's callback on that thread.
#include "dactyllink/dactyllink.h"
#include "fingerprint/display_image.h"
#include "abi/export_guard.h"
#include "fingerprint/procedure_slot.h"
#include "fingerprint/procedure_support.h"
#include "control/device_control.h"
#include "abi/export_alias.h"
#include "transport/clock.h"
#include "protocol/commands.h"

namespace dactyl::link {

using protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_FAKE_FINGER, protocol::CODE_OK,
    protocol::EVT_CANCELLED, protocol::EVT_ENROLL_DONE, protocol::EVT_FINGER_CAPTURED, protocol::EVT_WAIT_FINGER;

namespace {

// Two-second pause before the closing report of a finished or cancelled run, and before failing
// after an error status or a failed fake-finger capture.
constexpr std::uint32_t kReportPauseMs = 2000;

// One run's own state: everything the thread touches besides the library-wide
// commands, so nothing it uses can be freed by another thread.
class EnrollmentRun {
 public:
  // run is the reservation this object must hand back through enrollment_slot().end on every way
  // out.
  EnrollmentRun(std::uint64_t run, std::uint8_t finger, std::uint8_t steps, DL_ENROLL_CALLBACK callback)
      : run_(run), finger_(finger), steps_(steps), callback_(callback) {}

  void operator()() {
    guarded_void([this] { enroll(); });
  }

 private:
  // The code is passed as a pointer to a local byte, so it is valid only during the callback;
  // image is null unless a picture goes with the event.
  void report(std::uint8_t code, std::uint8_t* image = nullptr) {
    unsigned char byte = code;
    callback_(&byte, image);
  }
  // Valid only after images_ was prepared and a capture succeeded.
  std::uint8_t* display() { return images_->display->data(); }

  void enroll() {
    int stored = 0;
    // An existing enrollment for this finger is deleted first, so the presses start from nothing;
    // a failed query skips the delete.
    if (QueryEnrollAmount(finger_, &stored) == CODE_OK && stored > 0) DoDeleteFingerRequest(finger_);
    images_ = prepare_procedure_images();
    // With no images prepared, fail reports the initial last_result_, CODE_ERROR.
    if (!images_) return fail();
    // step advances only on an accepted press, so each fake finger repeats the same step.
    for (std::uint8_t step = 0; step < steps_;) {
      last_result_ = DoEnrollRequest(finger_);
      if (last_result_ != CODE_OK) return fail();
      report(EVT_WAIT_FINGER);
      last_result_ = CheckEnrollStatus();
      switch (last_result_) {
        case CODE_OK:
          report(EVT_FINGER_CAPTURED);
          if (!capture_for_display(CorrectedImage::Enroll, *images_)) return fail();
          // The last press sends no per-step picture; complete reports it with EVT_ENROLL_DONE
          // instead. Example: steps 3 gives pictures after presses 1 and 2 and the done event
          // after press 3.
          if (step + 1 == steps_) return complete();
          report(CODE_OK, display());
          ++step;
          break;
        case CODE_FAKE_FINGER:
          // The same press is asked again.
          report(CODE_FAKE_FINGER);
          if (!capture_for_display(CorrectedImage::Enroll, *images_)) {
            clock().sleep_ms(kReportPauseMs);
            return fail();
          }
          report(CODE_FAKE_FINGER, display());
          break;
        case CODE_CANCELING:
          report(CODE_CANCELING);
          // The slot is freed before the pause, so a new run can be reserved while this one still
          // reports.
          enrollment_slot().end(run_);
          clock().sleep_ms(kReportPauseMs);
          report(EVT_CANCELLED);
          return;
        default:
          report(CODE_ERROR);
          clock().sleep_ms(kReportPauseMs);
          return fail();
      }
    }
    // Reached only when steps is 0, so CODE_ERROR is reported.
    fail();  // no steps asked for
  }

  // The display image stays published for the caller until CompleteEnrollmentProcedure; the device
  // is left open.
  void complete() {
    clock().sleep_ms(kReportPauseMs);
    report(EVT_ENROLL_DONE, display());
    SettleLeds();
    enrollment_slot().end(run_);
  }

  // Unlike complete, this drops the display image it published, reports the failing code and
  // closes the device before freeing the slot.
  void fail() {
    if (images_) release_display_image(images_->display);
    SettleLeds();
    report(last_result_);
    CloseDevice();
    enrollment_slot().end(run_);
  }

  std::uint64_t run_;
  std::uint8_t finger_;
  std::uint8_t steps_;
  DL_ENROLL_CALLBACK callback_;
  std::uint8_t last_result_ = CODE_ERROR;
  std::optional<ProcedureImages> images_;
};

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL BeginEnrollmentProcedure(unsigned char finger, unsigned char steps,
                                                      DL_ENROLL_CALLBACK callback) {
  if (callback == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    ProcedureSlot& slot = enrollment_slot();
    auto run = slot.reserve();
    // An empty reservation means this slot cannot start another run.
    if (!run) return CODE_ERROR;
    // The verify procedure shares the display image: the two never run
    // together. Checked after reserving, so two starts racing each other
    // cannot both pass.
    if (verification_slot().running()) {
      slot.end(*run);
      return CODE_ERROR;
    }
    return slot.launch(*run, EnrollmentRun(*run, finger, steps, callback)) ? CODE_OK : CODE_ERROR;
  });
}

DL_API unsigned char DL_CALL SmartCard_Enrollment(unsigned char finger, unsigned char steps, int* width, int* height,
                                                  DL_ENROLL_CALLBACK callback) {
  if (width == nullptr || height == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    // A failing preparation code is returned unchanged and no run starts.
    const unsigned char prepared = prepare_smart_card_procedure(width, height);
    if (prepared != CODE_OK) return prepared;
    return BeginEnrollmentProcedure(finger, steps, callback);
  });
}

DL_API unsigned char DL_CALL CompleteEnrollmentProcedure(void) {
  // Always done: there is nothing left for the caller to retry.
  return guarded<unsigned char>(CODE_OK, []() -> unsigned char {
    release_display_image();
    return CODE_OK;
  });
}

DL_API unsigned char DL_CALL StopEnrollmentProcedure(void) {
  // DoCancel's result is returned as it is.
  return guarded<unsigned char>(CODE_ERROR, [&] { return DoCancel(); });
}

}  // extern "C"

// The verify and smart-card names are aliases, so completing or stopping either procedure runs
// this code; completing releases whichever image is current.
DL_EXPORT_ALIAS(unsigned char, CompleteVerifyProcedure, CompleteEnrollmentProcedure, (void), ())
DL_EXPORT_ALIAS(unsigned char, StopVerifyProcedure, StopEnrollmentProcedure, (void), ())
DL_EXPORT_ALIAS(unsigned char, SmartCard_StopEnroll, StopEnrollmentProcedure, (void), ())
DL_EXPORT_ALIAS(unsigned char, SmartCard_StopVerify, StopEnrollmentProcedure, (void), ())
