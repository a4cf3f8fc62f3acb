// The Setting button, the same for every window: the password prompt (the
// password checked off the UI thread), the settings dialog, Config.dat saved,
// and the tool restarted under the one restart lock. A window supplies only
// its two dialogs and the start of the new instance (StationView's
// AskPassword, EditSettings and RestartTool).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "station/controller/station_view.h"
#include "station/core/config_utility.h"
#include "station/core/password_check.h"

namespace dactyl::station {

class SettingSequence {
 public:
  explicit SettingSequence(StationView& view) : m_view(view) {}

  // On the UI thread. `record` is the settings the tool runs on (Config.dat is
  // not read again: a file that changed or went since start-up is neither used
  // nor replaced unless the password is accepted); `folder` holds Config.dat
  // and the password's hash. Config.dat is written only after the password
  // was accepted, whichever way the settings dialog closed, and the tool
  // restarts only once it was written (a refused or failed save says why on
  // standard error and the tool keeps running).
  void Run(ConfigRecord record, const std::string& folder);

 private:
  StationView& m_view;
  // Lives as long as the controller: a check still running when its prompt
  // closed ends here, not on the UI thread's way out of the prompt.
  std::unique_ptr<PasswordCheck> m_check;
};

// The restart argument, the new instance's only argument.
inline constexpr const char* kRestartArgument = "--Restart";

// The restart lock of every window: "YOUR_RESTART-MUTEX_NAME" in the user's
// runtime folder.
std::string RestartLockPath();

enum class RestartOutcome {
  Started,          // a new instance runs and this window was asked to close
  WaitedForOldOne,  // another instance was restarting: waited until it ended, started nothing
  NotStarted,       // the new instance could not start: this one keeps running
};
// Takes the restart lock, then `start` (starts the new instance and closes
// the window; false when nothing started). The lock stays held until this
// process ends, so that a restart of the new instance waits for this one.
RestartOutcome RestartUnderLock(const std::function<bool()>& start);
// Lets go of a held restart lock (what the end of the process does).
void ReleaseRestartLock();

// What tests change: where the lock lives, and a call made just before
// waiting for another instance's lock.
struct RestartLockHooks {
  std::string lockPath;  // empty: RestartLockPath()
  std::function<void()> waitingForOldInstance;
};
void SetRestartLockHooks(RestartLockHooks hooks);

}  // namespace dactyl::station
