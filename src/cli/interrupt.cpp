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

// The interrupt and the wait each publish their own flag before reading the
// other's (sequentially consistent), so at least one side sees the other:
// either the watcher cancels the wait or the main thread does not start it.
bool InterruptGuard::begin_wait() {
  waiting_.store(true);
  if (!interrupted_.load()) return true;
  waiting_.store(false);
  return false;
}

void InterruptGuard::end_wait() { waiting_.store(false); }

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
    cancelling_.store(true);
    interrupted_.store(true);
    if (waiting_.load()) DoCancel();
    cancelling_.store(false);
  }
}

}  // namespace dactyl::cli
