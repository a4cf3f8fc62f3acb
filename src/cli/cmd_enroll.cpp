// `dactyl enroll FINGER [--steps N]`: one press per step, as the operator
// tool enrolls. A failure or Ctrl-C deletes the half-enrolled slot.
#include "subcommands.h"
#include "dactyllink/dactyllink.h"

namespace dactyl::cli {

namespace {

constexpr const char* kCancelled = "enrollment cancelled";

std::string step_text(int step, int steps) {
  return "(step " + std::to_string(step) + " of " + std::to_string(steps) + ")";
}

// Ends a run that did not complete: the slot must not keep half a finger.
// `armed`: the card still waits for a press that will not come.
int abandon(const Output& out, InterruptGuard& interrupt, int finger, const std::string& why, bool armed = false) {
  interrupt.settle();
  if (armed) DoCancel();
  const auto slot_number = static_cast<unsigned char>(finger);
  bool cleared = DoDeleteFingerRequest(slot_number) == DL_CODE_OK;
  // The step may have failed because the connection broke, the press stored
  // already: a reader still there is connected again to clear the slot.
  if (!cleared && reconnect_reader()) cleared = DoDeleteFingerRequest(slot_number) == DL_CODE_OK;
  const std::string slot =
      cleared ? "the slot was cleared"
              : "the slot could not be cleared: delete it with `dactyl delete " + std::to_string(finger) + "`";
  if (why == kCancelled) return out.error(kExitRefused, why + "; " + slot);
  return card_failure(out, why, slot);
}

}  // namespace

int run_enroll(const Output& out, InterruptGuard& interrupt, int finger, int steps) {
  const auto slot = static_cast<unsigned char>(finger);
  int stored = 0;
  if (QueryEnrollAmount(slot, &stored) != DL_CODE_OK)
    return card_failure(out, "the card did not say how many templates finger " + std::to_string(finger) + " holds",
                        "check the reader and try again");
  if (stored >= steps)
    return out.error(kExitRefused, "finger " + std::to_string(finger) + " is already enrolled (" +
                                       std::to_string(stored) + " templates): delete it first with `dactyl delete " +
                                       std::to_string(finger) + "`");

  int done = stored;
  while (done < steps) {
    if (interrupt.interrupted()) return abandon(out, interrupt, finger, kCancelled);
    if (DoEnrollRequest(slot) != DL_CODE_OK) {
      if (interrupt.interrupted()) return abandon(out, interrupt, finger, kCancelled);
      return abandon(out, interrupt, finger, "the card did not start the enrollment step");
    }
    out.progress("press your finger " + step_text(done + 1, steps),
                 {{"event", "press_finger"}, {"step", done + 1}, {"steps", steps}});
    if (!interrupt.begin_wait()) return abandon(out, interrupt, finger, kCancelled, true);
    const unsigned char result = CheckEnrollStatus();
    interrupt.end_wait();

    if (result == DL_CODE_OK) {
      ++done;
      out.progress("lift your finger " + step_text(done, steps),
                   {{"event", "lift_finger"}, {"step", done}, {"steps", steps}});
    } else if (result == DL_CODE_FAKE_FINGER) {
      out.progress("fake finger detected: lift it and press a real finger",
                   {{"event", "fake_finger"}, {"step", done + 1}, {"steps", steps}});
    } else if (result == DL_CODE_CANCELING || interrupt.interrupted()) {
      return abandon(out, interrupt, finger, kCancelled);
    } else {
      return abandon(out, interrupt, finger, "the card could not take the press");
    }
  }
  ChangeLEDsStatus(3);
  out.result("finger " + std::to_string(finger) + " enrolled with " + std::to_string(done) + " presses",
             {{"event", "enrolled"}, {"finger", finger}, {"steps", done}});
  return kExitOk;
}

}  // namespace dactyl::cli
