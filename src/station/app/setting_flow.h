// The Setting button's flow: the password prompt, the settings dialog, the
// saved configuration and the restart.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "station/core/config_utility.h"

class QWidget;

namespace dactyl::station {

// Runs the whole flow on the UI thread on `record`, the main window's
// settings as it holds them (Config.dat is not read again: a file that has
// changed or gone since start-up is neither used nor replaced unless the
// password is accepted); `window` (the main window) parents the dialogs and
// is closed by a restart. Config.dat is written only after the password was
// accepted, and the tool restarts only once it was written.
void OnSettingClicked(QWidget* window, ConfigRecord& record);

// Starts `program` with `arguments`, detached; false when it cannot start.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;

// What a restart uses; tests replace parts of it.
struct RestartEnvironment {
  ProcessStarter start_process;                    // default: StartDetachedProcess
  QString program;                                 // default: this executable
  QString lock_path;                               // default: RestartLockPath()
  std::function<void()> waiting_for_old_instance;  // called before the wait, when there is one
};
void SetRestartEnvironment(RestartEnvironment environment);
RestartEnvironment DefaultRestartEnvironment();

// The restart lock: a file named "YOUR_RESTART-MUTEX_NAME" in the user's
// runtime folder.
QString RestartLockPath();
bool StartDetachedProcess(const QString& program, const QStringList& arguments);

// The restart argument, the new instance's only argument.
inline constexpr const char* kRestartArgument = "--Restart";

enum class RestartOutcome {
  Started,          // a new instance runs; `window` was asked to close
  WaitedForOldOne,  // another instance was restarting: waited until it ended, started nothing
  NotStarted,       // the new process could not start: this instance keeps running
};
// Takes the restart lock and starts a new instance with the single argument
// "--Restart", then closes `window` (without one: the open top-level dialogs).
// The lock stays held until this process ends.
RestartOutcome RestartApplication(QWidget* window);
// Lets go of a held restart lock (what the end of the process does).
void ReleaseRestartLock();

}  // namespace dactyl::station
