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
#include <functional>
#include <memory>
#include <stdexcept>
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

// Runs a dactylstation the way the README starts it: no library path, no
// virtual-reader folder, and (unless `home` is given) no station folder set;
// started from a folder of its own, which holds nothing of the tool's.
Run RunAsAUser(const QString& program, const QStringList& arguments, const QString& home,
               const QString& workingFolder) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LD_LIBRARY_PATH", "DACTYLLINK_VIRTUAL_READERS", "DACTYLSTATION_HOME",
                           "DACTYLSTATION_VIRTUAL", "DISPLAY", "WAYLAND_DISPLAY"})
    environment.remove(QString::fromLatin1(name));
  if (!home.isEmpty()) environment.insert(QStringLiteral("DACTYLSTATION_HOME"), home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  tool.setProcessEnvironment(environment);
  tool.setWorkingDirectory(workingFolder);
  tool.start(program, arguments);
  tool.waitForStarted(-1);
  tool.closeWriteChannel();
  tool.waitForFinished(-1);
  return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
          tool.readAllStandardError()};
}

// The status light of a rendered window: the icon cell at the status line's
// place (6, 26 in dialog units: 10, 48 pixels). Counts of clearly green and
// clearly red pixels.
struct Light {
  int green = 0, red = 0;
};
Light LightOf(const QImage& shot) {
  Light light;
  for (int y = 48; y < 48 + 34; ++y) {
    for (int x = 10; x < 10 + 52; ++x) {
      const QRgb p = shot.pixel(x, y);
      if (qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 30) ++light.green;
      if (qRed(p) > qGreen(p) + 80 && qRed(p) > qBlue(p) + 80) ++light.red;
    }
  }
  return light;
}

// Installs the build into `prefix` as an integrator does.
bool InstallInto(const QString& prefix, QString* output) {
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(QStringLiteral(CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(DACTYL_BUILD_DIR), QStringLiteral("--prefix"), prefix});
  install.waitForFinished(-1);
  *output = QString::fromLocal8Bit(install.readAll());
  return install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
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
      bool help = false, version = false;  // print and end, before any window
    };
    const Case cases[] = {
        {{}, false, false, false, {}, false},
        {{QStringLiteral("--Restart")}, false, false, false, {}, false},
        {{QStringLiteral("--Restart")}, true, true, false, {}, false},
        {{}, true, false, false, {}, false},  // only a restart carries a virtual run on
        {{QStringLiteral("--virtual")}, false, true, false, {}, false},
        {{QStringLiteral("--set-password")}, false, false, true, {}, false},
        {{QStringLiteral("--virtual"), QStringLiteral("--screenshot"), QStringLiteral("a b.png")},
         false,
         true,
         false,
         QStringLiteral("a b.png"),
         false},
        {{QStringLiteral("--screenshot")}, false, false, false, {}, true},
        {{QStringLiteral("--restart")}, false, false, false, {}, true},
        {{QStringLiteral("--help")}, false, false, false, {}, false, true, false},
        {{QStringLiteral("-h")}, false, false, false, {}, false, true, false},
        {{QStringLiteral("--version")}, false, false, false, {}, false, false, true},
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
      QVERIFY2(options.help == c.help && options.version == c.version, qPrintable(name));
      QVERIFY2(options.restarted == (c.arguments == QStringList{QStringLiteral("--Restart")}), qPrintable(name));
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
    const StationOptions large =
        parse({QStringLiteral("--virtual"), QStringLiteral("--templates-per-finger"), QStringLiteral("16")});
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
    const PasswordStore store(home.path().toStdString());
    const Run empty = RunTool({QStringLiteral("--set-password")}, home.path(), "\n");
    QCOMPARE(empty.exit_code, 2);
    QVERIFY(empty.err.contains("empty"));
    QVERIFY(!QFile::exists(QString::fromStdString(store.FilePath())));

    const Run set = RunTool({QStringLiteral("--set-password")}, home.path(), "open sesame\n");
    QCOMPARE(set.exit_code, 0);
    QVERIFY(!set.out.contains("open sesame") && !set.err.contains("open sesame"));
    QVERIFY(store.Verify("open sesame"));
    QVERIFY(!store.Verify("mosk_vault"));
    struct stat info {};
    QCOMPARE(::stat(store.FilePath().c_str(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);

    const Run again = RunTool({QStringLiteral("--set-password")}, home.path(), "");
    QCOMPARE(again.exit_code, 2);
    QVERIFY(store.Verify("open sesame"));  // nothing changed
  }

  // A password is short: a longer line (a megabyte, no line end at all) is
  // refused at once, and nothing changes.
  void setPasswordRefusesALineNoPasswordIsThatLong() {
    QTemporaryDir home;
    const PasswordStore store(home.path().toStdString());
    for (const QByteArray& input : {QByteArray(1025, 'x') + "\n", QByteArray(1 << 20, 'y')}) {
      const Run run = RunTool({QStringLiteral("--set-password")}, home.path(), input);
      QCOMPARE(run.exit_code, 2);
      QVERIFY2(run.err.contains("longer than 1024 bytes"), run.err.constData());
      QVERIFY(!QFile::exists(QString::fromStdString(store.FilePath())));
    }
    const Run longest = RunTool({QStringLiteral("--set-password")}, home.path(), QByteArray(1024, 'z') + "\r\n");
    QCOMPARE(longest.exit_code, 0);
    QVERIFY(store.Verify(std::string(1024, 'z')));
  }

  // The screenshot goes only to a regular file or a new name: a FIFO nobody
  // reads, or a link, is refused at once with the reason and left as it is.
  void aScreenshotIsRefusedAFifoOrALink() {
    QTemporaryDir home;
    const QString png = home.filePath(QStringLiteral("shot.png"));
    const QString target = home.filePath(QStringLiteral("created-through-a-link.png"));
    struct Case {
      const char* name;
      std::function<void()> make;
      const char* said;
    };
    const Case cases[] = {
        {"FIFO", [&] { QCOMPARE(::mkfifo(QFile::encodeName(png).constData(), 0600), 0); }, "not a regular file"},
        {"dangling link", [&] { QVERIFY(QFile::link(target, png)); }, "link"},
    };
    for (const Case& c : cases) {
      QFile::remove(png);
      c.make();
      const Run run = RunTool({QStringLiteral("--virtual"), QStringLiteral("--screenshot"), png}, home.path());
      QVERIFY2(run.exit_code == 1, c.name);
      QVERIFY2(run.err.contains(c.said), run.err.constData());
      QVERIFY2(!QFileInfo::exists(target), c.name);
    }
  }

  // A dangling link in place of the virtual run's Config.dat is treated as a
  // normal run treats one: left as it is, nothing created where it points,
  // and the run goes on with the default settings.
  void aVirtualRunWithADanglingSettingsLinkStartsOnTheDefaults() {
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("virtual")));
    const QString config = home.filePath(QStringLiteral("virtual/") + QString::fromStdString(ConfigFileName()));
    const QString target = home.filePath(QStringLiteral("elsewhere.dat"));
    QVERIFY(QFile::link(target, config));
    const QString png = home.filePath(QStringLiteral("shot.png"));
    const Run run = RunTool({QStringLiteral("--virtual"), QStringLiteral("--screenshot"), png}, home.path());
    QVERIFY2(run.exit_code == 0, run.err.constData());
    QVERIFY(QFileInfo(config).isSymLink());
    QVERIFY(!QFileInfo::exists(target));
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
      const PasswordStore store(home.path().toStdString());
      QVERIFY2(QFile::exists(QString::fromStdString(store.FilePath())) == c.stored, c.name);
      if (c.stored) QVERIFY(store.Verify(c.typed[0].toStdString()));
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

  // Closing the panel through the window manager keeps it within reach.
  void thePanelCannotBeClosedForGood() {
    QTemporaryDir folder;
    VirtualStation station(folder.path());
    CVirtualFingerPanel panel(station.Reader());
    QVERIFY(!(panel.windowFlags() & Qt::WindowCloseButtonHint));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(!panel.close());  // what the window manager's close request does
    QVERIFY(panel.isVisible());
    QVERIFY(ButtonOf(panel, QStringLiteral("Finger 1")));
  }

  // A second virtual run on the same folder is refused, naming the running one.
  void aSecondVirtualRunOnTheSameFolderIsRefused() {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("virtual"));
    QVERIFY(QDir().mkpath(folder));
    auto first = std::make_unique<VirtualStation>(folder);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    try {
      VirtualStation second(folder);
      QFAIL("a second run on the same folder started");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("pid ") + pid), e.what());
    }
    // The tool started the README's way on that folder says so and ends.
    const Run run = RunTool({QStringLiteral("--virtual")}, home.path());
    QCOMPARE(run.exit_code, 1);
    QVERIFY2(run.err.contains("another virtual run (pid " + pid.toUtf8() + ")"), run.err.constData());
    // Once the first run has ended, a new one starts.
    first.reset();
    VirtualStation again(folder);
    QVERIFY(again.Reader().plugged());
  }

  // The README's start from the build tree, and from an installed prefix
  // with its default folder: the window shows a ready reader with the green
  // light, and the library was found without any environment variable.
  void theReadmeStartShowsAReadyReader_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("build tree") << false;
    QTest::newRow("installed prefix") << true;
  }
  void theReadmeStartShowsAReadyReader() {
    QFETCH(bool, installed);
    QTemporaryDir scratch;
    const QDir root(scratch.path());
    QVERIFY(root.mkpath(QStringLiteral("somewhere else")));
    QString program = QStringLiteral(DACTYLSTATION_EXE);
    QString home = root.filePath(QStringLiteral("home"));  // the build tree's own folder stays untouched
    if (installed) {
      const QString prefix = root.filePath(QStringLiteral("prefix"));
      QString output;
      QVERIFY2(InstallInto(prefix, &output), qPrintable(output));
      program = QDir(prefix).filePath(QStringLiteral("bin/dactylstation"));
      QVERIFY(QFile::exists(program));
      home.clear();  // the default: the program's folder, writable here
    }
    const QString png = root.filePath(QStringLiteral("shot.png"));
    const Run run = RunAsAUser(program, {QStringLiteral("--virtual"), QStringLiteral("--screenshot"), png}, home,
                               root.filePath(QStringLiteral("somewhere else")));
    QVERIFY2(run.exit_code == 0, run.err.constData());
    QVERIFY2(run.out.contains("Status line: Welcome! Device is ready"), run.out.constData());
    QVERIFY2(!run.err.contains("no device library loaded"), run.err.constData());
    const Light light = LightOf(QImage(png));
    QVERIFY2(light.green > 50 && light.red < 10,
             qPrintable(QStringLiteral("green %1, red %2").arg(light.green).arg(light.red)));
    if (installed) {
      // The default folder of an installed tool whose folder is writable.
      const QString folder = root.filePath(QStringLiteral("prefix/bin/virtual"));
      QVERIFY2(QFile::exists(QDir(folder).filePath(QString::fromStdString(ConfigFileName()))), qPrintable(folder));
      QVERIFY(QFile::exists(QDir(folder).filePath(QStringLiteral("virtual-card.state"))));
    }
  }

  // A program with no library anywhere it looks: the disconnected status, and
  // standard error says which files were tried and why each did not load.
  void withoutTheLibraryTheToolSaysWhatItTried() {
    QTemporaryDir scratch;
    const QDir root(scratch.path());
    QVERIFY(root.mkpath(QStringLiteral("alone/bin")) && root.mkpath(QStringLiteral("work")));
    const QString program = root.filePath(QStringLiteral("alone/bin/dactylstation"));
    QVERIFY(QFile::copy(QStringLiteral(DACTYLSTATION_EXE), program));
    // A library in the folder it is started from is not taken.
    QVERIFY(QFile::link(QDir(QStringLiteral(DACTYLLINK_DIR)).filePath(QStringLiteral("libDactylLink.so")),
                        root.filePath(QStringLiteral("work/libDactylLink.so"))));
    const QString png = root.filePath(QStringLiteral("shot.png"));
    const Run run = RunAsAUser(program, {QStringLiteral("--virtual"), QStringLiteral("--screenshot"), png},
                               root.filePath(QStringLiteral("home")), root.filePath(QStringLiteral("work")));
    QCOMPARE(run.exit_code, 0);
    QVERIFY2(run.out.contains("Status line: Device is Disconnected OR No correct SmartCard DLL existing"),
             run.out.constData());
    const QByteArray tried = root.filePath(QStringLiteral("alone/bin/libDactylLink.so")).toUtf8();
    QVERIFY2(run.err.contains("no device library loaded"), run.err.constData());
    QVERIFY2(run.err.contains(tried + ": no such file"), run.err.constData());
    QVERIFY2(run.err.contains(root.filePath(QStringLiteral("alone/lib/libDactylLink.so")).toUtf8()),
             run.err.constData());
    QVERIFY2(run.err.contains("the system's library search"),
             run.err.constData());  // with the loader's reason after it
    QVERIFY2(!run.err.contains(root.filePath(QStringLiteral("work")).toUtf8() + "/libDactylLink.so"),
             run.err.constData());
    const Light light = LightOf(QImage(png));
    QVERIFY(light.red > 50);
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
    QCOMPARE(CConfigUtility::LoadConfig(&record, ConfigFileName(),
                                        home.filePath(QStringLiteral("virtual")).toStdString(), CONFIG_SCRAMBLE_WORD),
             1);
    QVERIFY(record == PreparedVirtualConfig());
    QCOMPARE(record.SOLUTION_SEL, 4);
    QCOMPARE(record.ENROLL_FINGER_NUMBER, 5);
    QCOMPARE(record.ENROLL_TIMES, 8);
    QVERIFY(QFile::exists(home.filePath(QStringLiteral("virtual/virtual-card.state"))));
    QVERIFY(!QFile::exists(
        home.filePath(QString::fromStdString(ConfigFileName()))));  // the plain tool's folder is untouched
  }
};

QTEST_MAIN(StationAppTest)
#include "test_station_app.moc"
