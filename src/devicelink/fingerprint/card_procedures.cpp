// The deletion and issuing procedures: one operation on a library thread,
// its result reported through the caller's callback on that thread.
#include "protocol/commands.h"
#include "dactyllink/dactyllink.h"
#include "fingerprint/card_commands.h"
#include "abi/export_guard.h"
#include "fingerprint/procedure_slot.h"
#include "control/device_control.h"

namespace dactyl::link {
namespace {

// What the starters return: the thread runs (2), or it does not (16: one of
// its kind runs already, or it could not be started).
constexpr unsigned char kStarted = CODE_ERROR;  // the value the callers know as "started"
constexpr unsigned char kNotStarted = CODE_PROCEDURE_RUNNING;

template <class Body>
unsigned char start(ProcedureSlot& slot, Body body) {
  return guarded<unsigned char>(kNotStarted, [&]() -> unsigned char {
    auto run = slot.reserve();
    if (!run) return kNotStarted;  // the running one keeps its finger and callback
    const std::uint64_t id = *run;
    return slot.launch(id, [&slot, id, body] { body(slot, id); }) ? kStarted : kNotStarted;
  });
}

unsigned char start_deletion(std::uint8_t finger, DL_RESULT_CALLBACK callback) {
  if (callback == nullptr) return kNotStarted;
  return start(deletion_slot(), [finger, callback](ProcedureSlot& slot, std::uint64_t run) {
    guarded_void([&] {
      unsigned char result = delete_fingers(finger);
      callback(&result);
      slot.end(run);
      SettleLeds();
    });
  });
}

}  // namespace
}  // namespace dactyl::link

using namespace dactyl::link;

extern "C" {

DL_API unsigned char DL_CALL BeginDeleteEnrolledFingerProcedure(DL_RESULT_CALLBACK callback) {
  return guarded<unsigned char>(kNotStarted, [&] { return start_deletion(kAllFingers, callback); });
}

DL_API unsigned char DL_CALL BeginDeleteEnrolledByFingerIdProcedure(unsigned char finger, DL_RESULT_CALLBACK callback) {
  return guarded<unsigned char>(kNotStarted, [&] { return start_deletion(finger, callback); });
}

DL_API unsigned char DL_CALL BeginIssueCardProcedure(DL_RESULT_CALLBACK callback) {
  if (callback == nullptr) return kNotStarted;
  return guarded<unsigned char>(kNotStarted, [&]() -> unsigned char {
    return start(issuing_slot(), [callback](ProcedureSlot& slot, std::uint64_t run) {
      guarded_void([&] {
        unsigned char result = IssueCard();
        callback(&result);
        slot.end(run);
        CloseDevice();
      });
    });
  });
}

}  // extern "C"
