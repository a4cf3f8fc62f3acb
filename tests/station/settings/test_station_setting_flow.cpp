// The Setting button's sequence end to end through the Qt dialogs (password,
// settings, Config.dat, restart) and the restart's command line, with the
// process start replaced by a recorder.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "settings_test_support.h"
#include "station/core/instance_lock.h"
#include "station/core/text.h"
#include "station/core/config_utility.h"
#include "station/app/setting_windows.h"
#include "station/controller/setting_sequence.h"
#include "station/controller/station_view.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

using namespace dactyl::station;
using settings_test::Choose;
using settings_test::Click;
using settings_test::WhenReady;

namespace {

constexpr const char* kRestartSeenVariable = "STATION_TEST_RESTART_SEEN";

struct Started {
  QString program;
  QStringList arguments;
};

bool PromptShown() { return theValidationDialog != nullptr && theValidationDialog->isVisible(); }
bool SettingsShown() { return theSettingDialog != nullptr && theSettingDialog->isVisible(); }

void TypePassword(const QString& text) { QTest::keyClicks(theValidationDialog->PasswordField(), text); }

// ENTER, then once the check has answered, `then`.
void EnterThen(std::function<void()> then) {
  Click(theValidationDialog->EnterButton());
  WhenReady(
      [] {
        return theValidationDialog->MessageLine()->Text() == QLatin1String(kPasswordIncorrect) ||
               !theValidationDialog->isVisible();
      },
      std::move(then));
}

// A window that has only what the Setting sequence asks of it: the Qt
// dialogs over `window` and the Qt start of the new instance.
class DialogsView : public StationView {
 public:
  explicit DialogsView(QWidget* window) : m_window(window) {}
  void Post(std::function<void()> change) override {
    QMetaObject::invokeMethod(qApp, std::move(change), Qt::QueuedConnection);
  }
  void AskPassword(PasswordCheck& check) override { AskPasswordIn(m_window, check); }
  void EditSettings(ConfigRecord& record) override { EditSettingsIn(m_window, record); }
  bool RestartTool() override { return StartNewInstance(m_window); }
  void ShowStatusText(int, const std::string&) override {}
  void SetStatusColor(std::uint32_t) override {}
  void SetButtonStates(const ControlStates&) override {}
  void SetButtonEnabled(StationButton, bool) override {}
  void SetButtonCaption(StationButton, const std::string&) override {}
  void SetProgress(int, int) override {}
  void SetImageSize(int, int) override {}
  void ShowImage(int, int, std::vector<unsigned char>) override {}
  void ClearImage() override {}
  void ShowError(const std::string&, const std::string&) override {}

 private:
  QWidget* m_window;
};

}  // namespace

class StationSettingFlowTest : public QObject {
  Q_OBJECT
 private slots:
  void init() {
    m_home.reset(new QTemporaryDir);
    m_runtime.reset(new QTemporaryDir);
    qputenv("DACTYLSTATION_HOME", m_home->path().toUtf8());
    m_started.clear();
    SetRestartLockHooks({m_runtime->filePath(QStringLiteral("YOUR_RESTART-MUTEX_NAME")).toStdString(), nullptr});
    RestartEnvironment environment;
    environment.program = QStringLiteral("/opt/Dactyl Station/bin/dactylstation");
    environment.start_process = [this](const QString& program, const QStringList& arguments) {
      m_started.push_back({program, arguments});
      return m_start_works;
    };
    SetRestartEnvironment(environment);
    m_start_works = true;
    m_window.reset(new QWidget);
    m_window->show();
    m_view.reset(new DialogsView(m_window.get()));
    m_sequence.reset(new SettingSequence(*m_view));
  }

  void cleanup() {
    m_sequence.reset();
    m_view.reset();
    ReleaseRestartLock();
    SetRestartLockHooks({});
    m_window.reset();
  }

  void RunSequence(const ConfigRecord& record) { m_sequence->Run(record, m_home->path().toStdString()); }

  // Setting → password → Japanese → APPLY: Config.dat holds the new language
  // for the instance started with "--Restart", and the old window closes.
  void settingChangeIsSavedAndTheToolRestarts() {
    ConfigRecord record;
    QCOMPARE(LoadConfigOrWriteDefaults(record), 0);  // first start: defaults written
    record.UI_LANGUAGE = 1;
    QVERIFY(SaveStationConfig(record));

    WhenReady(PromptShown, [] {
      TypePassword(QStringLiteral("mosk_vault"));
      EnterThen([] {});
      WhenReady(SettingsShown, [] {
        Choose(theSettingDialog->List(CSettingDlg::IDC_LANGUAGE), 2);
        Click(theSettingDialog->ApplyButton());
      });
    });
    RunSequence(record);

    QCOMPARE(m_started.size(), std::size_t{1});
    QCOMPARE(m_started[0].program, QStringLiteral("/opt/Dactyl Station/bin/dactylstation"));
    QCOMPARE(m_started[0].arguments, QStringList{QStringLiteral("--Restart")});
    QVERIFY(!m_window->isVisible());
    ConfigRecord restarted;  // what the new instance reads at start-up
    QCOMPARE(
        CConfigUtility::LoadConfig(&restarted, ConfigFileName(), m_home->path().toStdString(), CONFIG_SCRAMBLE_WORD),
        1);
    QCOMPARE(restarted.UI_LANGUAGE, 2);
  }

  void theFlowCases() {
    struct Case {
      const char* name;
      std::function<void()> drive;
      bool settings_opened, saved_and_restarted;
    };
    const Case cases[] = {
        {"IGNORE after a correct password still saves and restarts",
         [] {
           WhenReady(PromptShown, [] {
             TypePassword(QStringLiteral("mosk_vault"));
             EnterThen([] {});
             WhenReady(SettingsShown, [] {
               Choose(theSettingDialog->List(CSettingDlg::IDC_LANGUAGE), 2);
               Click(theSettingDialog->IgnoreButton());
             });
           });
         },
         true, true},
        {"Escape in the settings dialog still saves and restarts",
         [] {
           WhenReady(PromptShown, [] {
             TypePassword(QStringLiteral("mosk_vault"));
             EnterThen([] {});
             WhenReady(SettingsShown, [] { QTest::keyClick(theSettingDialog, Qt::Key_Escape); });
           });
         },
         true, true},
        {"a wrong password, then EXIT: no settings, nothing saved",
         [] {
           WhenReady(PromptShown, [] {
             TypePassword(QStringLiteral("MOSK_VAULT"));
             EnterThen([] {
               QCOMPARE(theValidationDialog->MessageLine()->Text(), QStringLiteral("Password is incorrect"));
               Click(theValidationDialog->ExitButton());
             });
           });
         },
         false, false},
        {"the keyboard's Enter on the right password: no settings",
         [] {
           WhenReady(PromptShown, [] {
             TypePassword(QStringLiteral("mosk_vault"));
             QTest::keyClick(theValidationDialog->PasswordField(), Qt::Key_Enter);
           });
         },
         false, false},
    };
    for (const Case& c : cases) {
      init();
      ConfigRecord record;
      record.UI_LANGUAGE = 1;
      QFile::remove(QDir(m_home->path()).filePath(QString::fromStdString(ConfigFileName())));
      theSettingDialog = nullptr;  // set again only when the settings dialog opens
      c.drive();
      RunSequence(record);
      const bool settings_opened = theSettingDialog != nullptr;
      QVERIFY2(settings_opened == c.settings_opened, c.name);
      QVERIFY2(QFile::exists(QDir(m_home->path()).filePath(QString::fromStdString(ConfigFileName()))) ==
                   c.saved_and_restarted,
               c.name);
      QVERIFY2(m_started.size() == (c.saved_and_restarted ? 1u : 0u), c.name);
      QVERIFY2(m_window->isVisible() == !c.saved_and_restarted, c.name);
      ConfigRecord saved;
      if (c.saved_and_restarted) {  // none of these changes the settings
        CConfigUtility::LoadConfig(&saved, ConfigFileName(), m_home->path().toStdString(), CONFIG_SCRAMBLE_WORD);
        QVERIFY2(saved.UI_LANGUAGE == 1, c.name);
      }
      cleanup();
    }
  }

  // The flag is read and cleared: a correct password once does not let the
  // next Setting click through.
  void theAcceptedFlagIsClearedBetweenUses() {
    ConfigRecord record;
    m_start_works = false;  // the tool keeps running after the first change
    WhenReady(PromptShown, [] {
      TypePassword(QStringLiteral("mosk_vault"));
      EnterThen([] {});
      WhenReady(SettingsShown, [] { Click(theSettingDialog->IgnoreButton()); });
    });
    RunSequence(record);
    QCOMPARE(m_started.size(), std::size_t{1});
    QVERIFY(m_window->isVisible());

    theSettingDialog = nullptr;  // set again only when the settings dialog opens
    WhenReady(PromptShown, [] {
      QVERIFY(theValidationDialog->PasswordField()->text().isEmpty());  // every opening starts empty
      Click(theValidationDialog->ExitButton());
    });
    RunSequence(record);
    QVERIFY(theSettingDialog == nullptr);
    QCOMPARE(m_started.size(), std::size_t{1});
  }

  // Config.dat is a link (here to a copy of the system's user list): the
  // save after APPLY is refused, the link and its target stay as they were,
  // standard error says why, and the tool keeps running instead of
  // restarting on the old file.
  void aRefusedSaveKeepsTheToolRunning() {
    QTemporaryDir outside;
    const QString victim = QDir(outside.path()).filePath(QStringLiteral("passwd"));
    const QByteArray users("root:x:0:0:root:/root:/bin/bash\n");
    {
      QFile file(victim);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(users);
    }
    const QString config = QDir(m_home->path()).filePath(QString::fromStdString(ConfigFileName()));
    QVERIFY(QFile::link(victim, config));
    ConfigRecord record;
    WhenReady(PromptShown, [] {
      TypePassword(QStringLiteral("mosk_vault"));
      EnterThen([] {});
      WhenReady(SettingsShown, [] {
        Choose(theSettingDialog->List(CSettingDlg::IDC_LANGUAGE), 2);
        Click(theSettingDialog->ApplyButton());
      });
    });
    SetWarningSink([](const std::string& message) { qWarning("%s", message.c_str()); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config.dat not saved to .*symbolic link")));
    RunSequence(record);
    QVERIFY(m_started.empty());
    QVERIFY(m_window->isVisible());
    QCOMPARE(QFileInfo(config).symLinkTarget(), victim);
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), users);
  }

  // The real start: the program's path holds a space and the new process
  // gets exactly one argument, "--Restart".
  void aPathWithASpaceStarts() {
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Dactyl Station"))));
    const QString program = dir.filePath(QStringLiteral("Dactyl Station/dactyl station"));
    const QString seen = dir.filePath(QStringLiteral("seen.txt"));
    {
      QFile script(program);
      QVERIFY(script.open(QIODevice::WriteOnly));
      QTextStream(&script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" << seen << ".part\"\nmv \"" << seen
                           << ".part\" \"" << seen << "\"\n";
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    RestartEnvironment environment;
    environment.program = program;
    SetRestartEnvironment(environment);  // the default start
    QCOMPARE(RestartUnderLock([this] { return StartNewInstance(m_window.get()); }), RestartOutcome::Started);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 60000);
    QFile result(seen);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("1|--Restart"));
  }

  // The default restart, as a user's tool makes it: this very program is
  // started with "--Restart" (see main), and the restart lock is the default
  // one in the user's runtime folder, held by this process.
  void theDefaultRestartStartsThisProgramUnderTheDefaultLock() {
    const QByteArray runtime_before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
    const QString seen = m_runtime->filePath(QStringLiteral("restarted.txt"));
    qputenv(kRestartSeenVariable, seen.toUtf8());
    SetRestartEnvironment(DefaultRestartEnvironment());
    SetRestartLockHooks({});
    QCOMPARE(RestartUnderLock([this] { return StartNewInstance(m_window.get()); }), RestartOutcome::Started);
    const QString lock_path = m_runtime->filePath(QStringLiteral("YOUR_RESTART-MUTEX_NAME"));
    QCOMPARE(QString::fromStdString(RestartLockPath()), lock_path);
    InstanceLock held(lock_path.toStdString());
    QVERIFY(held.TryTake() == InstanceLock::Attempt::HeldElsewhere);
    QCOMPARE(held.HolderProcessId(), long(QCoreApplication::applicationPid()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 60000);
    QFile result(seen);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("--Restart"));
    qunsetenv(kRestartSeenVariable);
    if (runtime_before.isEmpty()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", runtime_before);
  }

 private:
  std::unique_ptr<QTemporaryDir> m_home;
  std::unique_ptr<QTemporaryDir> m_runtime;
  std::unique_ptr<QWidget> m_window;
  std::unique_ptr<DialogsView> m_view;
  std::unique_ptr<SettingSequence> m_sequence;
  std::vector<Started> m_started;
  bool m_start_works = true;
};

// Started by the default restart of the test above: this program with the
// single argument "--Restart". It records what it got and ends.
int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kRestartArgument) == 0) {
    const char* seen = std::getenv(kRestartSeenVariable);
    if (seen == nullptr) return 1;
    const std::string part = std::string(seen) + ".part";
    {
      std::ofstream out(part, std::ios::binary);
      out << argv[1];
    }
    return std::rename(part.c_str(), seen) == 0 ? 0 : 1;
  }
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  StationSettingFlowTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "test_station_setting_flow.moc"
