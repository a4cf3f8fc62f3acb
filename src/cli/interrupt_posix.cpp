// POSIX: SIGINT and SIGTERM are blocked in every thread and taken by one
// watcher thread with sigwait, which only hands them on: it never waits for
// anything else, so a second Ctrl-C or a SIGTERM is always heard.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "interrupt.h"

namespace dactyl::cli {

namespace {

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR1);  // wakes the watcher at shutdown
  return set;
}

}  // namespace

void InterruptGuard::start_watching() {
  sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] {
    sigset_t wanted = interrupt_signals();
    for (;;) {
      int signal = 0;
      if (sigwait(&wanted, &signal) != 0) continue;
      if (signal == SIGUSR1) {
        if (stopping_.load()) return;
        continue;
      }
      deliver(signal);
    }
  });
}

void InterruptGuard::stop_watching() {
  stopping_.store(true);
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
}

// Ends as the signal's default action would, so a shell sees the interrupt.
void InterruptGuard::end_process(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace dactyl::cli
