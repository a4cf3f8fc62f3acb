// The verify procedure: one identification on a library thread, reported
// through the caller's callback on that thread.
#include "dactyllink/dactyllink.h"
#include "fingerprint/display_image.h"
#include "abi/export_guard.h"
#include "fingerprint/procedure_slot.h"
#include "fingerprint/procedure_support.h"
#include "control/verify_cancel.h"
#include "control/device_control.h"
#include "protocol/commands.h"
#include "transport/transport_state.h"

namespace dactyl::link {

using protocol::CODE_BUSY, protocol::CODE_CANCELING, protocol::CODE_ERROR, protocol::CODE_MATCH,
    protocol::CODE_NOT_MATCH, protocol::CODE_OK, protocol::EVT_CANCELLED, protocol::EVT_WAIT_FINGER;

namespace {

class VerificationRun {
 public:
  VerificationRun(std::uint64_t run, std::uint64_t registration, DL_VERIFY_CALLBACK callback)
      : run_(run), registration_(registration), callback_(callback) {}

  void operator()() {
    guarded_void([this] { verify(); });
    // Whatever went wrong, the caller waiting for the final report gets one.
    if (!final_reported_) guarded_void([this] { finish(CODE_ERROR, nullptr); });
    // The run is over: the slot takes a new one, then the LEDs settle and the
    // callback is no longer DoCancel's to call.
    verification_slot().end(run_);
    SettleLeds();
    unregister_verify_callback(registration_);
  }

 private:
  void report(std::uint8_t code, std::uint8_t* finger, std::uint8_t* image) {
    unsigned char byte = code;
    callback_(&byte, finger, image);
  }

  // The one final report of the run. A DoCancel waiting for the run may send
  // its cancel from here on, even while the caller handles the report.
  void finish(std::uint8_t code, std::uint8_t* image) {
    final_reported_ = true;
    end_verify_run(registration_);
    report(code, &matched_finger_, image);
  }

  void verify() {
    auto images = prepare_procedure_images();
    if (!images) return;  // the size query failed: reported as a failure
    report(EVT_WAIT_FINGER, nullptr, nullptr);
    for (;;) {
      const unsigned char code = DoIdentifyRequest(&matched_finger_);
      if (code == CODE_MATCH || code == CODE_NOT_MATCH) {
        if (!capture_for_display(CorrectedImage::Identify, *images)) break;  // reported as a failure
        finish(code, images->display->data());
        return;  // the display image stays until CompleteVerifyProcedure
      }
      if (code == CODE_ERROR && CancelRequested.load() != 0) {
        finish(EVT_CANCELLED, nullptr);
        CancelRequested.store(0);
        break;
      }
      if (code == CODE_ERROR || code == CODE_BUSY) {
        finish(code, nullptr);
        break;
      }
      if (code == CODE_CANCELING) {
        finish(EVT_CANCELLED, nullptr);
        break;
      }
      report(EVT_WAIT_FINGER, nullptr, nullptr);
    }
    release_display_image(images->display);
  }

  std::uint64_t run_;
  std::uint64_t registration_;
  DL_VERIFY_CALLBACK callback_;
  unsigned char matched_finger_ = 0;
  bool final_reported_ = false;
};

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL BeginVerifyProcedure(DL_VERIFY_CALLBACK callback) {
  if (callback == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    ProcedureSlot& slot = verification_slot();
    auto run = slot.reserve();
    if (!run) return CODE_ERROR;  // the running procedure keeps its callback
    // The enrollment procedure shares the display image: the two never run
    // together (checked after reserving, as the enrollment's start does).
    if (enrollment_slot().running()) {
      slot.end(*run);
      return CODE_ERROR;
    }
    // Registered before the thread starts, so DoCancel can reach it at once.
    const std::uint64_t registration = register_verify_callback(callback);
    if (slot.launch(*run, VerificationRun(*run, registration, callback))) return CODE_OK;
    unregister_verify_callback(registration);
    return CODE_ERROR;
  });
}

DL_API unsigned char DL_CALL SmartCard_Verify(int* width, int* height, DL_VERIFY_CALLBACK callback) {
  if (width == nullptr || height == nullptr) return CODE_ERROR;
  return guarded<unsigned char>(CODE_ERROR, [&]() -> unsigned char {
    const unsigned char prepared = prepare_smart_card_procedure(width, height);
    if (prepared != CODE_OK) return prepared;
    return BeginVerifyProcedure(callback);
  });
}

}  // extern "C"
