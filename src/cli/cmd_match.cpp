// `dactyl verify FINGER` and `dactyl identify [--continuous]`: the card
// captures a press and does the matching itself.
#include "subcommands.h"
#include "dactyllink/dactyllink.h"

namespace dactyl::cli {

namespace {
// Finger slots run 1 to 5; identify checks the slot the card reports against this range before
// printing it as a finger.
constexpr int kFirstFinger = 1;
constexpr int kLastFinger = 5;

// Waits until any cancel still on the connection has finished, so the next call to the card does
// not cross it, then reports the cancel with kExitRefused.
int cancelled(const Output& out, InterruptGuard& interrupt) {
  interrupt.settle();
  return out.error(kExitRefused, "cancelled");
}
}  // namespace

int run_verify(const Output& out, InterruptGuard& interrupt, int finger) {
  out.progress("press your finger", {{"event", "press_finger"}});
  // False means Ctrl-C came before the wait opened; starting the request then would leave nobody
  // to cancel it.
  if (!interrupt.begin_wait()) return cancelled(out, interrupt);
  // main's parser limits FINGER to 1-5, so the cast keeps the value.
  const unsigned char result = DoVerifyRequest(static_cast<unsigned char>(finger));
  interrupt.end_wait();
  switch (result) {
    case DL_CODE_MATCH:
      out.result("match: the finger is finger " + std::to_string(finger), {{"finger", finger}, {"match", true}});
      return kExitOk;
    case DL_CODE_NOT_MATCH:
      out.result("no match: the finger is not finger " + std::to_string(finger),
                 {{"finger", finger}, {"match", false}});
      return kExitRefused;
    case DL_CODE_FAKE_FINGER: return out.error(kExitRefused, "fake finger detected: press a real finger");
    case DL_CODE_CANCELING: return cancelled(out, interrupt);
    default:
      // An unexpected code that follows a Ctrl-C is taken as the cancel's doing, not as a card
      // failure.
      if (interrupt.interrupted()) return cancelled(out, interrupt);
      return card_failure(out, "the card could not verify the finger", "check the reader and try again");
  }
}

int run_identify(const Output& out, InterruptGuard& interrupt, bool continuous) {
  // Holds the last answer's code. For example, a match then a no-match then Ctrl-C under
  // --continuous ends with kExitRefused; an interrupt before the first press also returns
  // kExitRefused, without a result line.
  int exit_code = kExitRefused;
  do {
    out.progress("press your finger", {{"event", "press_finger"}});
    unsigned char finger = 0;
    if (!interrupt.begin_wait()) {
      interrupt.settle();
      // Under --continuous an interrupt between presses ends the loop quietly with the last
      // answer's code; without it, the interrupt is reported as cancelled.
      return continuous ? exit_code : cancelled(out, interrupt);
    }
    const unsigned char result = DoIdentifyRequest(&finger);
    interrupt.end_wait();
    // A match in a slot outside 1-5 is reported as an error and is never printed as a finger.
    if (result == DL_CODE_MATCH && (finger < kFirstFinger || finger > kLastFinger)) {
      return out.error(kExitRefused, "the card reported a match in slot " + std::to_string(finger) +
                                         ", which does not exist (slots are 1-5); check the reader and try again");
    } else if (result == DL_CODE_MATCH) {
      out.result("match: finger " + std::to_string(finger), {{"match", true}, {"finger", finger}});
      exit_code = kExitOk;
    } else if (result == DL_CODE_NOT_MATCH) {
      out.result("no match: the finger is not enrolled on the card", {{"match", false}, {"finger", nullptr}});
      exit_code = kExitRefused;
    } else if (result == DL_CODE_CANCELING || interrupt.interrupted()) {
      // Ctrl-C is the way out of --continuous; the last answer stands.
      interrupt.settle();
      if (continuous) return exit_code;
      return cancelled(out, interrupt);
    } else {
      return card_failure(out, "the card could not identify the finger", "check the reader and try again");
    }
  } while (continuous && !interrupt.interrupted());
  return exit_code;
}

}  // namespace dactyl::cli
