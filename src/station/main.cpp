// DactylStation: the operator tool for the fingerprint smart-card reader.
//   dactylstation                    the tool on the attached reader
//   dactylstation --virtual          on a virtual reader, with a "Virtual finger" panel
//     [--templates-per-finger 8|16]  the virtual card's firmware keeps that many templates a finger
//   dactylstation --set-password     sets the settings password (read from standard input)
//   dactylstation --screenshot FILE  renders the window to FILE and ends
//   dactylstation --help | --version
// A restart after a settings change starts it with the single argument "--Restart".
#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>

#include "station/app/station_app.h"
#include "station/core/station_paths.h"
#include "station/core/text.h"

using namespace dactyl::station;

int main(int argc, char* argv[]) {
  // The core's warnings (a file not saved or not read) take Qt's way to the log.
  dactyl::station::SetWarningSink([](const std::string& message) { qWarning("%s", message.c_str()); });
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const StationOptions options = ParseStationArguments(arguments);
  if (!options.error.isEmpty()) {
    std::fprintf(stderr, "dactylstation: %s\n", qUtf8Printable(options.error));
    return 2;
  }
  if (options.help) {
    std::fputs(qUtf8Printable(StationUsage()), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("dactylstation %s\n", DACTYL_VERSION);
    return 0;
  }
  if (options.set_password) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("DactylStation"));
    if (options.virtual_reader) {
      const QString folder = QDir(QString::fromStdString(StationFolder())).filePath(QStringLiteral("virtual"));
      QDir().mkpath(folder);
      qputenv("DACTYLSTATION_HOME", folder.toUtf8());
    }
    return RunSetPassword();
  }
  // Without a display a screenshot is drawn offscreen.
  if (!options.screenshot.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  CDactylStationApp app(argc, argv, options);
  app.InitInstance();
  return app.ExitCode();
}
