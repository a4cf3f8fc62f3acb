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
    QCOMPARE(dactyl::station::StationFolder(), wanted);
    QVERIFY(QFileInfo(wanted).isDir());
    qunsetenv("DACTYLSTATION_HOME");
  }
};

QTEST_MAIN(StationPathsTest)
#include "test_station_paths.moc"
