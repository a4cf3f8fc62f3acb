// The Setting button's Qt side: the password prompt and the settings dialog
// (modal over the main window), and the start of the new instance. The
// controller runs the sequence (SettingSequence) through the main window.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

#include "station/core/config_utility.h"
#include "station/core/password_check.h"

class QWidget;

namespace dactyl::station {

// `window` (the main window) parents the dialogs; one prompt and one
// settings dialog per main window, their controls made anew at each opening.
void AskPasswordIn(QWidget* window, PasswordCheck& check);
void EditSettingsIn(QWidget* window, ConfigRecord& record);
// Starts this program with the single argument "--Restart", detached; when it
// started, closes `window` (without one: the open top-level dialogs). False
// when it could not start.
bool StartNewInstance(QWidget* window);

// Starts `program` with `arguments`, detached; false when it cannot start.
using ProcessStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
bool StartDetachedProcess(const QString& program, const QStringList& arguments);

// What the start uses; tests replace parts of it.
struct RestartEnvironment {
  ProcessStarter start_process;  // default: StartDetachedProcess
  QString program;               // default: this executable
};
void SetRestartEnvironment(RestartEnvironment environment);
RestartEnvironment DefaultRestartEnvironment();

}  // namespace dactyl::station
