// One kind of background procedure (enrollment, verification, deletion,
// issuing): at most one runs at a time, on a thread the slot owns.
//
// Slots live for the whole process (they are never destroyed), so a procedure
// thread can always reach its slot, and a thread still running at exit does
// not end the process. Each thread is joined by the slot once it has finished,
// the next time a procedure of its kind is reserved.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace dactyl::link {

class ProcedureSlot {
 public:
  // Reserves the slot for a new run; nullopt while a run has not ended.
  std::optional<std::uint64_t> reserve();
  // Starts the reserved run's thread. False when no thread could be started;
  // the reservation is then dropped.
  bool launch(std::uint64_t run, std::function<void()> body);
  // Marks the run as ended: from now on a new run can be reserved, even while
  // this run's thread finishes its last steps. Ending a run twice, or a run
  // that is not the current one, does nothing.
  void end(std::uint64_t run);
  bool running();
  // Waits until every thread of this slot has finished and joins them; false
  // when `limit` passed first. For tests and orderly shutdowns.
  bool wait_until_idle(std::chrono::milliseconds limit);

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  void reap_finished();  // with mutex_ held

  std::mutex mutex_;
  std::condition_variable finished_;
  bool running_ = false;
  std::uint64_t current_run_ = 0;
  std::uint64_t last_run_ = 0;
  std::list<Worker> workers_;
};

// The process-wide slots.
ProcedureSlot& enrollment_slot();
ProcedureSlot& verification_slot();
ProcedureSlot& deletion_slot();
ProcedureSlot& issuing_slot();

}  // namespace dactyl::link
