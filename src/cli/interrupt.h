// Ctrl-C and SIGTERM.
//
// The first Ctrl-C asks the card to stop: DoCancel, from a thread of its own,
// while the main thread waits inside the library; the command then ends
// cleanly. A second Ctrl-C, or SIGTERM at any time, ends the process at once
// as the signal's default action does (exit status 130 or 143), even while a
// library call or the cancel itself never returns.
//
// Where the interrupts come from is the system's part (interrupt_posix.cpp:
// a thread waiting for the signals; interrupt_windows.cpp: the console control
// handler, where Ctrl-C and Ctrl-Break interrupt and closing the console
// terminates).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dactyl::cli {

class InterruptGuard {
 public:
  struct Hooks {
    // Tells the card to stop the wait; default DoCancel.
    std::function<void()> cancel;
    // Runs on the cancelling thread when the first Ctrl-C arrives, before the cancel.
    std::function<void()> on_interrupt;
  };

  // Starts listening for interrupts and the cancel thread. On POSIX it blocks
  // SIGINT and SIGTERM in every thread started from now on: create the guard
  // before any other thread.
  InterruptGuard();
  explicit InterruptGuard(Hooks hooks);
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

  // Runs on a forced exit with the signal's number, on a thread of its own
  // and for at most two seconds: last words, temporary files. Any thread may add one.
  void on_forced_exit(std::function<void(int signal)> last_words);

  // What an interrupt does, as the system hands it on (SIGINT or SIGTERM):
  // the first Ctrl-C asks for the cancel; a second, or SIGTERM, ends the process.
  void deliver(int signal);

 private:
  // The system's part: start and stop hearing interrupts, each handed to
  // deliver (SIGINT, or SIGTERM), and end the process as the signal would.
  void start_watching();
  void stop_watching();
  [[noreturn]] static void end_process(int signal);

  void cancel_loop();
  [[noreturn]] void die(int signal);

  Hooks hooks_;
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> cancelling_{false};
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool cancel_wanted_ = false;
  bool closing_ = false;
  std::vector<std::function<void(int)>> last_words_;

  std::thread watcher_;  // POSIX: the thread that waits for the signals
  std::thread canceller_;
};

}  // namespace dactyl::cli
