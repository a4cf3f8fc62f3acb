// The verify procedure's callback as DoCancel sees it: DoCancel tells a
// running verify procedure about the cancel (code 8) on the cancelling thread.
#pragma once

#include <cstdint>

#include "dactyllink/dactyllink.h"

namespace dactyl::link {

// Registers the callback of a starting verify procedure; the token identifies
// that registration.
std::uint64_t register_verify_callback(DL_VERIFY_CALLBACK callback);
// Clears the registration, unless a later procedure has replaced it.
void unregister_verify_callback(std::uint64_t token);
// Calls the registered callback, if any, with code 8 and no finger or image.
void notify_verify_cancel();

// The registered procedure is about to make its final report. Until then a
// run counts as pending: between two identifications it polls nothing, and
// its next identification starts by clearing the cancel flag, so DoCancel
// keeps raising the flag while a run is pending instead of sending its cancel
// to an idle card and leaving the run waiting for a finger.
void end_verify_run(std::uint64_t token);
bool verify_run_pending();

}  // namespace dactyl::link
