#include "station/app/setting_flow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

#include "station/core/instance_lock.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

namespace dactyl::station {

namespace {

RestartEnvironment& Environment() {
  static RestartEnvironment environment = DefaultRestartEnvironment();
  return environment;
}

// Held from a successful restart until this process ends.
std::unique_ptr<InstanceLock>& HeldRestartLock() {
  static std::unique_ptr<InstanceLock> lock;
  return lock;
}

}  // namespace

RestartEnvironment DefaultRestartEnvironment() {
  RestartEnvironment environment;
  environment.start_process = &StartDetachedProcess;
  return environment;
}

void SetRestartEnvironment(RestartEnvironment environment) { Environment() = std::move(environment); }

QString RestartLockPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return QDir(folder).filePath(QStringLiteral("YOUR_RESTART-MUTEX_NAME"));
}

bool StartDetachedProcess(const QString& program, const QStringList& arguments) {
  // Arguments are handed over one by one: a path with spaces needs no quoting.
  return QProcess::startDetached(program, arguments);
}

void ReleaseRestartLock() { HeldRestartLock().reset(); }

RestartOutcome RestartApplication(QWidget* window) {
  const RestartEnvironment& environment = Environment();
  // A restart of this very process is already under way: it ends soon.
  if (HeldRestartLock()) return RestartOutcome::WaitedForOldOne;

  const QString lock_path = environment.lock_path.isEmpty() ? RestartLockPath() : environment.lock_path;
  auto lock = std::make_unique<InstanceLock>(lock_path.toStdString());
  // Only the end of the instance holding it frees it.
  if (lock->TryTake() != InstanceLock::Attempt::Taken) {
    // Another instance is restarting: wait for it to end, start nothing.
    if (environment.waiting_for_old_instance) environment.waiting_for_old_instance();
    if (lock->Take()) lock->Release();
    return RestartOutcome::WaitedForOldOne;
  }

  const QString program = environment.program.isEmpty() ? QCoreApplication::applicationFilePath() : environment.program;
  const ProcessStarter start = environment.start_process ? environment.start_process : &StartDetachedProcess;
  if (!start(program, {QString::fromLatin1(kRestartArgument)})) {
    // This instance keeps running, and a later restart may try again.
    lock->Release();
    return RestartOutcome::NotStarted;
  }
  HeldRestartLock() = std::move(lock);
  // The close request to the main window ends this instance.
  if (window != nullptr) {
    window->window()->close();
  } else {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qobject_cast<QDialog*>(top) != nullptr) top->close();
  }
  return RestartOutcome::Started;
}

void OnSettingClicked(QWidget* window, ConfigRecord& record) {
  // One prompt and one settings dialog per main window, opened anew each time.
  static QPointer<CUserValidationDlg> prompt;
  static QPointer<CSettingDlg> settings;
  if (prompt.isNull() || prompt->parentWidget() != window) {
    delete prompt.data();
    prompt = new CUserValidationDlg(window);
  }
  if (settings.isNull() || settings->parentWidget() != window) {
    delete settings.data();
    settings = new CSettingDlg(window);
  }

  // The settings are reached only through the password prompt.
  prompt->DoModal();
  settings->m_pConfig = &record;
  // The prompt's answer counts for this click only.
  const int accepted = prompt->m_bPasswordAccepted;
  prompt->m_bPasswordAccepted = 0;
  if (accepted == 0) return;
  // Whichever way the settings dialog closes, the record is saved and the
  // tool restarts.
  settings->DoModal();
  // A save that is refused (a link in place of Config.dat) or fails says
  // why on standard error; the tool then keeps running rather than restart
  // on the old file.
  if (!SaveStationConfig(record)) return;
  RestartApplication(window);
}

}  // namespace dactyl::station
