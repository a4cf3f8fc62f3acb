// The tool's command line: restarts, --set-password, --virtual with its
// panel, and --screenshot.
// Before any Qt header: the card's state has a member named like a Qt keyword macro.
#include "simulator/server/virtual_reader.h"
// clang-format off
#include "station/app/station_app.h"
// clang-format on

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "station/core/password_store.h"

using namespace dactyl::station;

namespace {

struct Run {
  int exit_code;
  QByteArray out, err;
};

Run RunTool(const QStringList& arguments, const QString& home, const QByteArray& input = {}) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DACTYLSTATION_HOME"), home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.remove(QStringLiteral("DACTYLSTATION_VIRTUAL"));
  tool.setProcessEnvironment(environment);
  tool.start(QStringLiteral(DACTYLSTATION_EXE), arguments);
  tool.waitForStarted(-1);
  tool.write(input);
  tool.closeWriteChannel();
  tool.waitForFinished(-1);
  return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
          tool.readAllStandardError()};
}

// --set-password on a terminal: each line is typed once its prompt shows.
Run SetPasswordOnATerminal(const QString& home, const QList<QByteArray>& lines) {
  // Everything the child needs is made before the fork: it only execs.
  QList<QByteArray> variables{"DACTYLSTATION_HOME=" + home.toLocal8Bit()};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const QByteArray variable(*entry);
    if (!variable.startsWith("DACTYLSTATION_")) variables.push_back(variable);
  }
  std::vector<char*> envp;
  for (QByteArray& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  char program[] = DACTYLSTATION_EXE;
  char option[] = "--set-password";
  char* argv[] = {program, option, nullptr};
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    ::execve(program, argv, envp.data());
    ::_exit(127);
  }
  const char* const prompts[] = {"New settings password: ", "Type it again: "};
  QByteArray seen;
  auto read_some = [&] {
    char buffer[256];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<int>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  };
  for (int i = 0; i < lines.size() && i < 2; ++i) {
    while (!seen.contains(prompts[i]) && read_some()) {
    }
    const QByteArray line = lines[i] + '\n';
    if (::write(terminal, line.constData(), static_cast<std::size_t>(line.size())) != line.size()) break;
  }
  while (read_some()) {
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen, {}};
}

QPushButton* ButtonOf(QWidget& panel, const QString& text) {
  for (QPushButton* button : panel.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

}  // namespace

class StationAppTest : public QObject {
  Q_OBJECT
 private slots:
  void commandLines() {
    struct Case {
      QStringList arguments;
      bool virtual_run_before;  // started by a restart of a virtual run
      bool virtual_reader, set_password;
      QString screenshot;
      bool error;
    };
    const Case cases[] = {
        {{}, false, false, false, {}, false},
        {{QStringLiteral("--Restart")}, false, false, false, {}, false},
        {{QStringLiteral("--Restart")}, true, true, false, {}, false},
        {{}, true, false, false, {}, false},  // only a restart carries a virtual run on
        {{QStringLiteral("--virtual")}, false, true, false, {}, false},
        {{QStringLiteral("--set-password")}, false, false, true, {}, false},
        {{QStringLiteral("--virtual"), QStringLiteral("--screenshot"), QStringLiteral("a b.png")}, false, true,
         false, QStringLiteral("a b.png"), false},
        {{QStringLiteral("--screenshot")}, false, false, false, {}, true},
        {{QStringLiteral("--restart")}, false, false, false, {}, true},
    };
    for (const Case& c : cases) {
      if (c.virtual_run_before) qputenv("DACTYLSTATION_VIRTUAL", "/somewhere/virtual");
      else qunsetenv("DACTYLSTATION_VIRTUAL");
      const StationOptions options = ParseStationArguments(QStringList{QStringLiteral("dactylstation")} + c.arguments);
      const QString name = c.arguments.join(QLatin1Char(' '));
      QVERIFY2(options.virtual_reader == c.virtual_reader, qPrintable(name));
      QVERIFY2(options.set_password == c.set_password, qPrintable(name));
      QVERIFY2(options.screenshot == c.screenshot, qPrintable(name));
      QVERIFY2(options.error.isEmpty() == !c.error, qPrintable(name));
    }
    qunsetenv("DACTYLSTATION_VIRTUAL");
  }

  // --templates-per-finger picks the virtual card's firmware build; a restart
  // of the run keeps it.
  void virtualCardTemplatesPerFinger() {
    qunsetenv("DACTYLSTATION_VIRTUAL");
    qunsetenv("DACTYLSTATION_VIRTUAL_TEMPLATES");
    const auto parse = [](const QStringList& arguments) {
      return ParseStationArguments(QStringList{QStringLiteral("dactylstation")} + arguments);
    };
    const StationOptions large = parse({QStringLiteral("--virtual"), QStringLiteral("--templates-per-finger"),
                                        QStringLiteral("16")});
    QVERIFY(large.error.isEmpty());
    QCOMPARE(large.virtual_templates, 16);
    QCOMPARE(parse({QStringLiteral("--virtual")}).virtual_templates, 0);
    QVERIFY(!parse({QStringLiteral("--templates-per-finger"), QStringLiteral("16")}).error.isEmpty());
    QVERIFY(!parse({QStringLiteral("--virtual"), QStringLiteral("--templates-per-finger"), QStringLiteral("12")})
                 .error.isEmpty());
    qputenv("DACTYLSTATION_VIRTUAL", "/somewhere/virtual");
    qputenv("DACTYLSTATION_VIRTUAL_TEMPLATES", "16");
    QCOMPARE(parse({QStringLiteral("--Restart")}).virtual_templates, 16);
    qunsetenv("DACTYLSTATION_VIRTUAL");
    qunsetenv("DACTYLSTATION_VIRTUAL_TEMPLATES");

    QTemporaryDir folder;
    VirtualStation station(folder.path(), 16);
    QCOMPARE(station.Reader().card().config().templates_per_slot(), 16);
  }

  void setPasswordFromStandardInput() {
    QTemporaryDir home;
    const PasswordStore store(home.path());
    const Run empty = RunTool({QStringLiteral("--set-password")}, home.path(), "\n");
    QCOMPARE(empty.exit_code, 2);
    QVERIFY(empty.err.contains("empty"));
    QVERIFY(!QFile::exists(store.FilePath()));

    const Run set = RunTool({QStringLiteral("--set-password")}, home.path(), "open sesame\n");
    QCOMPARE(set.exit_code, 0);
    QVERIFY(!set.out.contains("open sesame") && !set.err.contains("open sesame"));
    QVERIFY(store.Verify("open sesame"));
    QVERIFY(!store.Verify("mosk_vault"));
    struct stat info {};
    QCOMPARE(::stat(qPrintable(store.FilePath()), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    const Run again = RunTool({QStringLiteral("--set-password")}, home.path(), "");
    QCOMPARE(again.exit_code, 2);
    QVERIFY(store.Verify("open sesame"));  // nothing changed
  }

  void setPasswordOnATerminalAsksTwiceWithoutEcho() {
    struct Case {
      const char* name;
      QList<QByteArray> typed;
      int exit_code;
      const char* said;
      bool stored;
    };
    const Case cases[] = {
        {"two different entries", {"first one", "first two"}, 2, "differ", false},
        {"an empty entry", {""}, 2, "empty", false},
        {"the same twice", {"Zz9 pass", "Zz9 pass"}, 0, "was set", true},
    };
    for (const Case& c : cases) {
      QTemporaryDir home;
      const Run run = SetPasswordOnATerminal(home.path(), c.typed);
      QVERIFY2(run.exit_code == c.exit_code, c.name);
      QVERIFY2(run.out.contains(c.said), qPrintable(QString::fromUtf8(c.name) + ": " + QString::fromUtf8(run.out)));
      for (const QByteArray& typed : c.typed)
        if (!typed.isEmpty()) QVERIFY2(!run.out.contains(typed), c.name);  // never echoed
      const PasswordStore store(home.path());
      QVERIFY2(QFile::exists(store.FilePath()) == c.stored, c.name);
      if (c.stored) QVERIFY(store.Verify(c.typed[0]));
    }
  }

  void theVirtualFingerPanelDrivesTheReader() {
    QTemporaryDir folder;
    VirtualStation station(folder.path());
    QCOMPARE(qEnvironmentVariable("DACTYLLINK_VIRTUAL_READERS"), station.ReadersFolder());
    QCOMPARE(QDir(station.ReadersFolder()).entryList(QDir::System | QDir::Files).size(), 1);
    CVirtualFingerPanel panel(station.Reader());
    QCOMPARE(panel.windowTitle(), QStringLiteral("Virtual finger"));
    for (int finger = 1; finger <= 10; ++finger) QVERIFY(ButtonOf(panel, QStringLiteral("Finger %1").arg(finger)));
    ButtonOf(panel, QStringLiteral("Finger 3"))->click();
    QCOMPARE(panel.Status(), QStringLiteral("Finger 3 is on the sensor"));
    ButtonOf(panel, QStringLiteral("Fake finger"))->click();
    QCOMPARE(panel.Status(), QStringLiteral("A fake finger is on the sensor"));
    ButtonOf(panel, QStringLiteral("Lift"))->click();
    QCOMPARE(panel.Status(), QStringLiteral("No finger on the sensor"));
    ButtonOf(panel, QStringLiteral("Unplug"))->click();
    QVERIFY(!station.Reader().plugged());
    QCOMPARE(QDir(station.ReadersFolder()).entryList(QDir::System | QDir::Files).size(), 0);
    ButtonOf(panel, QStringLiteral("Plug"))->click();
    QVERIFY(station.Reader().plugged());
    QCOMPARE(panel.Status(), QStringLiteral("The reader is plugged in"));
  }

  // --virtual on a new folder: the prepared Config.dat, a card state, and the
  // window rendered offscreen.
  void aVirtualScreenshotStartsFromThePreparedSettings() {
    QTemporaryDir home;
    const QString png = home.filePath(QStringLiteral("station shot.png"));
    const Run run = RunTool({QStringLiteral("--virtual"), QStringLiteral("--screenshot"), png}, home.path());
    QCOMPARE(run.exit_code, 0);
    QVERIFY(run.out.contains(png.toUtf8()));
    const QImage shot(png);
    QVERIFY(shot.width() > 800 && shot.height() > 300);
    ConfigRecord record;
    QCOMPARE(CConfigUtility::LoadConfig(&record, ConfigFileName(), home.filePath(QStringLiteral("virtual")),
                                        CONFIG_SCRAMBLE_WORD), 1);
    QVERIFY(record == PreparedVirtualConfig());
    QCOMPARE(record.SOLUTION_SEL, 4);
    QCOMPARE(record.ENROLL_FINGER_NUMBER, 5);
    QCOMPARE(record.ENROLL_TIMES, 8);
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("virtual/virtual-card.state"))));
    QVERIFY(!QFile::exists(home.filePath(ConfigFileName())));  // the plain tool's folder is untouched
  }
};

QTEST_MAIN(StationAppTest)
#include "test_station_app.moc"
