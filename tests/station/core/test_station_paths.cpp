#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "station/core/instance_lock.h"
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

  // The tool installed from a package keeps its files in the user's folder,
  // even when root, who may write beside it, runs it.
  void packagedToolKeepsItsFilesInTheUsersFolder() {
    const struct {
      const char* folder;
      bool shared;
    } cases[] = {{"/usr/bin", true},        {"/usr/local/bin", true}, {"/opt/dactyl/bin", true},
                 {"/bin/../usr/bin", true}, {"/usr2/bin", false},     {"/home/operator/DactylStation", false},
                 {"/srv/station/", false}};
    for (const auto& c : cases) QVERIFY2(dactyl::station::IsSharedProgramFolder(c.folder) == c.shared, c.folder);
  }

  // The restart and virtual-run lock: a holder that ends without letting go
  // (a crash, a kill) frees it all the same, and a link never stands in for
  // the lock file.
  void anInstanceLockIsFreedWhenItsHolderEnds() {
    using dactyl::station::InstanceLock;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("instance.lock")).toStdString();
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t holder = ::fork();
    QVERIFY(holder >= 0);
    if (holder == 0) {
      InstanceLock lock(path);
      const char taken = lock.TryTake() == InstanceLock::Attempt::Taken ? 'y' : 'n';
      (void)!::write(ready[1], &taken, 1);
      ::pause();  // held until killed
      ::_exit(0);
    }
    ::close(ready[1]);
    char taken = 0;
    QCOMPARE(::read(ready[0], &taken, 1), ssize_t{1});
    ::close(ready[0]);
    QCOMPARE(taken, 'y');
    InstanceLock mine(path);
    QVERIFY(mine.TryTake() == InstanceLock::Attempt::HeldElsewhere);
    QCOMPARE(mine.HolderProcessId(), long(holder));
    ::kill(holder, SIGKILL);
    int status = 0;
    QCOMPARE(::waitpid(holder, &status, 0), holder);
    QVERIFY(mine.TryTake() == InstanceLock::Attempt::Taken);
    QCOMPARE(mine.HolderProcessId(), long(::getpid()));

    const std::string link = dir.filePath(QStringLiteral("link.lock")).toStdString();
    QVERIFY(::symlink(path.c_str(), link.c_str()) == 0);
    QVERIFY(InstanceLock(link).TryTake() == InstanceLock::Attempt::Failed);
  }
};

QTEST_MAIN(StationPathsTest)
#include "test_station_paths.moc"
