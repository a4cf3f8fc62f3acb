/*
 * Defines the shared flags; a cancel both sets its flag and wakes the clock.
 */
#include "transport/transport_state.h"

#include "transport/clock.h"

namespace dactyl::link {

std::atomic<void*> DeviceHandle{nullptr};
std::atomic<std::uint8_t> CancelRequested{0};
std::atomic<std::uint8_t> CommandInProgress{0};

void request_cancel() {
  CancelRequested.store(1);
  clock().wake();
}

}  // namespace dactyl::link
