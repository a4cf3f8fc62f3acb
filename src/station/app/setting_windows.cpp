/*
 * Opens the password prompt and the settings dialog modally over the main window, and starts a
 * detached new instance with the restart argument. Each dialog kind is kept and reused until its
 * parent window changes. The start reads a process-wide restart environment that tests can
 * replace. Once the new process has started, the main window or the visible top-level dialogs are
 * closed.
 */
#include "station/app/setting_windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include "station/controller/setting_sequence.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

namespace dactyl::station {

namespace {

RestartEnvironment& Environment() {
  // Built on first use, so SetRestartEnvironment replaces what every later StartNewInstance reads.
  static RestartEnvironment environment = DefaultRestartEnvironment();
  return environment;
}

// One dialog of each kind per main window, opened anew each time.
template <typename Dialog>
Dialog* DialogFor(QPointer<Dialog>& dialog, QWidget* window) {
  // When the dialog is gone or belongs to another window, the old one (if any) is deleted and a
  // new one is parented to `window`.
  if (dialog.isNull() || dialog->parentWidget() != window) {
    delete dialog.data();
    dialog = new Dialog(window);
  }
  return dialog.data();
}

}  // namespace

void AskPasswordIn(QWidget* window, PasswordCheck& check) {
  static QPointer<CUserValidationDlg> prompt;
  DialogFor(prompt, window)->DoModal(check);
}

void EditSettingsIn(QWidget* window, ConfigRecord& record) {
  static QPointer<CSettingDlg> settings;
  CSettingDlg* dialog = DialogFor(settings, window);
  // The dialog edits `record` through this pointer, so `record` must outlive the modal run.
  dialog->m_pConfig = &record;
  dialog->DoModal();
}

RestartEnvironment DefaultRestartEnvironment() {
  RestartEnvironment environment;
  environment.start_process = &StartDetachedProcess;
  return environment;
}

void SetRestartEnvironment(RestartEnvironment environment) { Environment() = std::move(environment); }

bool StartDetachedProcess(const QString& program, const QStringList& arguments) {
  // Arguments are handed over one by one: a path with spaces needs no quoting.
  return QProcess::startDetached(program, arguments);
}

bool StartNewInstance(QWidget* window) {
  const RestartEnvironment& environment = Environment();
  // Empty fields fall back to defaults: a test that sets only start_process still gets this
  // executable as the program.
  const QString program = environment.program.isEmpty() ? QCoreApplication::applicationFilePath() : environment.program;
  const ProcessStarter start = environment.start_process ? environment.start_process : &StartDetachedProcess;
  if (!start(program, {QString::fromLatin1(kRestartArgument)})) return false;
  // The close request to the main window ends this instance.
  if (window != nullptr) {
    // Closes the top-level window that holds `window`, even when a child widget was passed.
    window->window()->close();
  } else {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && qobject_cast<QDialog*>(top) != nullptr) top->close();
  }
  return true;
}

}  // namespace dactyl::station
