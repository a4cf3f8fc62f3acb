#include "interrupt.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

#include "dactyllink/dactyllink.h"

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

InterruptGuard::InterruptGuard() {
  sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  watcher_ = std::thread([this] { watch(); });
}

InterruptGuard::~InterruptGuard() {
  stopping_.store(true);
  pthread_kill(watcher_.native_handle(), SIGUSR1);
  watcher_.join();
}

void InterruptGuard::set_waiting(bool waiting) { waiting_.store(waiting); }

void InterruptGuard::settle() {
  while (cancelling_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void InterruptGuard::watch() {
  sigset_t set = interrupt_signals();
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (stopping_.load()) return;
    if (signal == SIGUSR1) continue;
    if (interrupted_.load()) continue;  // one cancel per run
    // The cancel is marked before the interrupt shows, so the main thread
    // never acts on the interrupt while the cancel is still on the wire.
    const bool cancel = waiting_.load();
    cancelling_.store(cancel);
    interrupted_.store(true);
    if (cancel) {
      DoCancel();
      cancelling_.store(false);
    }
  }
}

}  // namespace dactyl::cli
