// Windows: the console control handler, which the system calls on a thread
// of its own for each event. Ctrl-C and Ctrl-Break interrupt (SIGINT);
// closing the console, logging off or shutting down terminate (SIGTERM). A
// forced exit ends the process at once, with 128 + the signal's number as
// its exit code, as a POSIX shell reports a process a signal ended.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "interrupt.h"

namespace dactyl::cli {

namespace {

// The guard the handler hands events to; one at a time.
std::atomic<InterruptGuard*> current_guard{nullptr};

BOOL WINAPI on_console_event(DWORD event) {
  InterruptGuard* guard = current_guard.load();
  if (guard == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: guard->deliver(SIGINT); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: guard->deliver(SIGTERM); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void InterruptGuard::start_watching() {
  current_guard.store(this);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void InterruptGuard::stop_watching() {
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
  InterruptGuard* self = this;
  current_guard.compare_exchange_strong(self, nullptr);
}

void InterruptGuard::end_process(int signal) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal));
  ::ExitProcess(static_cast<UINT>(128 + signal));
}

}  // namespace dactyl::cli
