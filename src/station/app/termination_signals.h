// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl-C in the terminal
// that started the tool, the terminal closed) end the tool as its close
// button does: a running enrolment is cancelled and deletes what it
// half-filled before the process ends. The handler only writes a byte to a
// pipe; the UI thread reads it and runs `ended`.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace dactyl::station {

class TerminationSignals : public QObject {
 public:
  // Only one at a time: it takes the three signals over for its lifetime.
  explicit TerminationSignals(std::function<void()> ended, QObject* parent = nullptr);
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> m_ended;
  QSocketNotifier* m_notifier = nullptr;
};

}  // namespace dactyl::station
