// The three library-wide values the transport shares between threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace dactyl::link {

// Handle of the current reader, null when none is open.
extern std::atomic<void*> DeviceHandle;
// Set by a cancel; read by the polling loops that honour it.
extern std::atomic<std::uint8_t> CancelRequested;
// 1 while an enrollment or identification loop polls.
extern std::atomic<std::uint8_t> CommandInProgress;

// Sets CancelRequested and wakes any poll sleeping between its ticks.
void request_cancel();

// Holds CommandInProgress at 1 for its lifetime, when asked to.
class InProgressMark {
 public:
  explicit InProgressMark(bool active) : active_(active) {
    if (active_) CommandInProgress.store(1);
  }
  ~InProgressMark() {
    if (active_) CommandInProgress.store(0);
  }
  InProgressMark(const InProgressMark&) = delete;
  InProgressMark& operator=(const InProgressMark&) = delete;

 private:
  bool active_;
};

}  // namespace dactyl::link
