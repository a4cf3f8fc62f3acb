#include <QTemporaryDir>
#include <QTest>

#include "station/core/station_paths.h"

class StationPathsTest : public QObject {
  Q_OBJECT
 private slots:
  void homeVariableNamesTheFolder() {
    QTemporaryDir dir;
    const QString wanted = dir.path() + QStringLiteral("/with space/home");
    qputenv("DACTYLSTATION_HOME", wanted.toUtf8());
    QCOMPARE(QString::fromStdString(dactyl::station::StationFolder()), wanted);
    QVERIFY(QFileInfo(wanted).isDir());
    qunsetenv("DACTYLSTATION_HOME");
  }

  // The user's settings folder is where earlier versions kept the tool's
  // files: $XDG_CONFIG_HOME/DactylStation, or ~/.config/DactylStation when the
  // variable is unset or not an absolute path.
  void userConfigFolderFollowsXdg() {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", "/home/operator");
    qputenv("XDG_CONFIG_HOME", "/srv/settings");
    QCOMPARE(QString::fromStdString(dactyl::station::UserConfigFolder()),
             QStringLiteral("/srv/settings/DactylStation"));
    qputenv("XDG_CONFIG_HOME", "relative/settings");
    QCOMPARE(QString::fromStdString(dactyl::station::UserConfigFolder()),
             QStringLiteral("/home/operator/.config/DactylStation"));
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(QString::fromStdString(dactyl::station::UserConfigFolder()),
             QStringLiteral("/home/operator/.config/DactylStation"));
    qputenv("HOME", savedHome);
    if (savedXdg.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    else qputenv("XDG_CONFIG_HOME", savedXdg);
  }
};

QTEST_MAIN(StationPathsTest)
#include "test_station_paths.moc"
