// Ctrl-C during a card operation: the card is told to stop through DoCancel,
// from a thread of its own, while the main thread waits inside the library.
#pragma once

#include <atomic>
#include <thread>

namespace dactyl::cli {

class InterruptGuard {
 public:
  // Blocks SIGINT and SIGTERM in every thread and starts the watcher.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

  bool interrupted() const { return interrupted_.load(); }
  // Opens the span in which the main thread waits in a cancellable library
  // call; an interrupt outside it only sets the flag. False when an interrupt
  // came first: the caller must then not start the wait, since nobody would
  // cancel it.
  bool begin_wait();
  void end_wait();
  // Waits until a cancel sent to the card has finished, so that the main
  // thread's next command does not cross it on the connection.
  void settle();

 private:
  void watch();

  std::atomic<bool> interrupted_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> cancelling_{false};
  std::atomic<bool> stopping_{false};
  std::thread watcher_;
};

}  // namespace dactyl::cli
