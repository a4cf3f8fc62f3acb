// The main window's Setting button works on the settings the window holds:
// Config.dat is not read again, so a file that vanished (or changed) since
// start-up is neither replaced by defaults nor used, and nothing is saved
// unless the password was accepted.
// Before any Qt header: the card's state has a member named like a Qt keyword macro.
#include "simulator/server/virtual_reader.h"
// clang-format off
#include "station/app/main_dialog.h"
// clang-format on

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "settings_test_support.h"
#include "station/core/config_utility.h"
#include "station/core/ui_text.h"
#include "station/app/setting_windows.h"
#include "station/controller/setting_sequence.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

using namespace dactyl::station;
using settings_test::Click;
using settings_test::WhenReady;

namespace {

bool PromptShown() { return theValidationDialog != nullptr && theValidationDialog->isVisible(); }
bool SettingsShown() { return theSettingDialog != nullptr && theSettingDialog->isVisible(); }

ConfigRecord WindowSettings() {
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = 1;
  c.VERIFY_ENABLE = 1;
  c.ENROLL_ENABLE = 1;
  c.REMOVE_ENABLE = 1;
  SetFwFilter(c, "KS");
  c.SOLUTION_SEL = 4;
  c.ENROLL_FINGER_NUMBER = 3;
  c.ENROLL_TIMES = 10;
  c.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  return c;
}

}  // namespace

class StationSettingClickTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    qputenv("DACTYLSTATION_HOME", m_home.path().toLocal8Bit());
    SetRestartLockHooks({m_runtime.filePath(QStringLiteral("YOUR_RESTART-MUTEX_NAME")).toStdString(), nullptr});
    RestartEnvironment environment;
    environment.program = QStringLiteral("/opt/dactylstation/bin/dactylstation");
    environment.start_process = [this](const QString&, const QStringList& arguments) {
      m_restarts.append(arguments);
      return true;
    };
    SetRestartEnvironment(environment);
  }

  void aVanishedFileSurvivesARefusedPasswordAndTheWindowsRecordIsSaved() {
    const QString file = QDir(m_home.path()).filePath(QString::fromStdString(ConfigFileName()));
    QVERIFY(SaveStationConfig(WindowSettings(), m_home.path().toStdString()));
    CDactylStationDlg window;
    window.show();
    QCoreApplication::processEvents();
    QVERIFY(QFile::remove(file));  // the file goes while the tool runs

    // Setting, a wrong password, EXIT: nothing is written, nothing restarts.
    bool refused = false;
    WhenReady(PromptShown, [&refused] {
      QTest::keyClicks(theValidationDialog->PasswordField(), QStringLiteral("not the password"));
      Click(theValidationDialog->EnterButton());
      // The check answers once it has compared, off the UI thread.
      WhenReady([] { return theValidationDialog->MessageLine()->Text() == QStringLiteral("Password is incorrect"); },
                [&refused] {
                  refused = true;
                  Click(theValidationDialog->ExitButton());
                });
    });
    Click(window.SettingButton());
    QVERIFY(refused);
    QVERIFY(!QFile::exists(file));
    QVERIFY(m_restarts.isEmpty());
    QVERIFY(window.isVisible());

    // Setting, the right password: the dialog shows what the window holds
    // (not defaults), and IGNORE saves exactly that, then restarts.
    int rows = -1;
    int times = -1;
    int language = -1;
    WhenReady(PromptShown, [&] {
      QTest::keyClicks(theValidationDialog->PasswordField(), QStringLiteral("mosk_vault"));
      Click(theValidationDialog->EnterButton());
      WhenReady(SettingsShown, [&] {
        rows = theSettingDialog->List(CSettingDlg::IDC_FINGER_NUMBER)->currentIndex();
        times = theSettingDialog->List(CSettingDlg::IDC_TIMES)->currentIndex();
        language = theSettingDialog->List(CSettingDlg::IDC_LANGUAGE)->currentIndex();
        Click(theSettingDialog->IgnoreButton());
      });
    });
    Click(window.SettingButton());
    QCOMPARE(rows, 3);
    QCOMPARE(times, 10 - 7);
    QCOMPARE(language, UI_LANGUAGE_ENGLISH);
    ConfigRecord saved;
    QCOMPARE(CConfigUtility::LoadConfig(&saved, ConfigFileName(), m_home.path().toStdString(), CONFIG_SCRAMBLE_WORD),
             1);
    QCOMPARE(saved, WindowSettings());
    QCOMPARE(m_restarts, QList<QStringList>{QStringList{QStringLiteral("--Restart")}});
    ReleaseRestartLock();
  }

 private:
  QTemporaryDir m_home;
  QTemporaryDir m_runtime;
  QList<QStringList> m_restarts;
};

QTEST_MAIN(StationSettingClickTest)
#include "test_station_setting_click.moc"
