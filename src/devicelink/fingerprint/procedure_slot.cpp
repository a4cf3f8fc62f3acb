#include "fingerprint/procedure_slot.h"

namespace dactyl::link {

std::optional<std::uint64_t> ProcedureSlot::reserve() {
  std::lock_guard lock(mutex_);
  reap_finished();
  if (running_) return std::nullopt;
  running_ = true;
  current_run_ = ++last_run_;
  return current_run_;
}

bool ProcedureSlot::launch(std::uint64_t run, std::function<void()> body) {
  try {
    // The bookkeeping is allocated before the thread exists, so that a started
    // thread always gets an owner.
    std::list<Worker> entry(1);
    Worker& worker = entry.front();
    worker.finished = std::make_shared<std::atomic<bool>>(false);
    worker.thread = std::thread([this, run, finished = worker.finished, body = std::move(body)] {
      body();
      end(run);
      // Last touch of the slot's state: from here the slot may join it.
      std::lock_guard lock(mutex_);
      finished->store(true, std::memory_order_release);
      finished_.notify_all();
    });
    std::lock_guard lock(mutex_);
    workers_.splice(workers_.end(), entry);
    return true;
  } catch (...) {  // no thread could be started, or no memory
    end(run);
    return false;
  }
}

void ProcedureSlot::end(std::uint64_t run) {
  std::lock_guard lock(mutex_);
  if (run == current_run_) running_ = false;
}

bool ProcedureSlot::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

bool ProcedureSlot::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  const bool idle = finished_.wait_for(lock, limit, [&] {
    for (const Worker& worker : workers_)
      if (!worker.finished->load(std::memory_order_acquire)) return false;
    return true;
  });
  reap_finished();
  return idle;
}

void ProcedureSlot::reap_finished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->finished->load(std::memory_order_acquire)) {
      it->thread.join();  // returns at once: the thread has left its body
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

namespace {
// Never destroyed: procedure threads may outlive static destruction.
ProcedureSlot& make_slot() { return *new ProcedureSlot; }
}  // namespace

ProcedureSlot& enrollment_slot() {
  static ProcedureSlot& slot = make_slot();
  return slot;
}
ProcedureSlot& verification_slot() {
  static ProcedureSlot& slot = make_slot();
  return slot;
}
ProcedureSlot& deletion_slot() {
  static ProcedureSlot& slot = make_slot();
  return slot;
}
ProcedureSlot& issuing_slot() {
  static ProcedureSlot& slot = make_slot();
  return slot;
}

}  // namespace dactyl::link
