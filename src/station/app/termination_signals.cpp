/*
 * Turns the three signals into a call of `ended` on the thread whose event loop serves the
 * notifier. The file-scope pipe and saved actions are shared by the handler, constructor and
 * destructor, so the destructor restores exactly what the constructor replaced.
 */
#include "station/app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <cstdio>

namespace dactyl::station {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};
// The pipe the handler writes to: [0] read on the UI thread, [1] written.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

extern "C" void OnTerminationSignal(int /*signal*/) {
  // write may change errno, and the code that was interrupted may be about to read its own errno.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> ended, QObject* parent)
    : QObject(parent), m_ended(std::move(ended)) {
  // O_NONBLOCK keeps the handler's write from blocking on a full pipe, and lets the drain loop
  // stop at an empty pipe instead of waiting.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("DactylStation: no pipe for the termination signals");
    // A read end of -1 tells the destructor that nothing was installed, so nothing is restored or
    // closed.
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    char drained[16];
    while (::read(g_pipe[0], drained, sizeof drained) > 0) {
    }
    if (m_ended) m_ended();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

TerminationSignals::~TerminationSignals() {
  if (g_pipe[0] < 0) return;
  for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  delete m_notifier;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace dactyl::station
