#include "station/controller/setting_sequence.h"

#include "station/core/instance_lock.h"
#include "station/core/password_store.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"

namespace dactyl::station {

namespace {

RestartLockHooks& Hooks() {
  static RestartLockHooks hooks;
  return hooks;
}

// Held from a successful restart until this process ends.
std::unique_ptr<InstanceLock>& HeldRestartLock() {
  static std::unique_ptr<InstanceLock> lock;
  return lock;
}

}  // namespace

void SettingSequence::Run(ConfigRecord record, const std::string& folder) {
  if (!m_check) {
    m_check = std::make_unique<PasswordCheck>([this](std::function<void()> change) { m_view.Post(std::move(change)); },
                                              PasswordStore(folder), record.UI_LANGUAGE);
  }
  // The settings are reached only through the password prompt, and one
  // accepted password opens them once.
  m_view.AskPassword(*m_check);
  if (!m_check->TakeAccepted()) return;
  m_view.EditSettings(record);
  if (!SaveStationConfig(record, folder)) return;
  RestartUnderLock([this] { return m_view.RestartTool(); });
}

std::string RestartLockPath() { return JoinPath(RuntimeFolder(), "YOUR_RESTART-MUTEX_NAME"); }

void SetRestartLockHooks(RestartLockHooks hooks) { Hooks() = std::move(hooks); }

void ReleaseRestartLock() { HeldRestartLock().reset(); }

RestartOutcome RestartUnderLock(const std::function<bool()>& start) {
  // A restart of this very process is already under way: it ends soon.
  if (HeldRestartLock()) return RestartOutcome::WaitedForOldOne;
  const RestartLockHooks& hooks = Hooks();
  auto lock = std::make_unique<InstanceLock>(hooks.lockPath.empty() ? RestartLockPath() : hooks.lockPath);
  // Only the end of the instance holding it frees it.
  if (lock->TryTake() != InstanceLock::Attempt::Taken) {
    // Another instance is restarting: wait for it to end, start nothing.
    if (hooks.waitingForOldInstance) hooks.waitingForOldInstance();
    if (lock->Take()) lock->Release();
    return RestartOutcome::WaitedForOldOne;
  }
  if (!start()) {
    // This instance keeps running, and a later restart may try again.
    lock->Release();
    return RestartOutcome::NotStarted;
  }
  HeldRestartLock() = std::move(lock);
  return RestartOutcome::Started;
}

}  // namespace dactyl::station
