#include "station/core/station_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace dactyl::station {

QString StationFolder() {
  QString folder = qEnvironmentVariable("DACTYLSTATION_HOME");
  if (folder.isEmpty()) {
    const QString beside = QCoreApplication::applicationDirPath();
    const QFileInfo info(beside);
    folder = info.isDir() && info.isWritable()
                 ? beside
                 : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  }
  QDir().mkpath(folder);
  return QDir(folder).absolutePath();
}

}  // namespace dactyl::station
