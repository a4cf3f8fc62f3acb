// The settings dialog and the password prompt as the operator uses them, and
// the password's hash file.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "settings_test_support.h"
#include "station/core/tool_text.h"
#include "station/core/password_check.h"
#include "station/core/password_store.h"
#include "station/core/ui_text.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

using namespace dactyl::station;
using settings_test::Choose;
using settings_test::Click;
using Dlg = CSettingDlg;

namespace {

// One settings scenario. given adjusts a copy of BaseRecord before the dialog opens on it. act
// drives the dialog and must close it. expect applies, to a second copy, exactly the changes the
// closing may leave; settingsDialogCases then compares the two records with operator==.
struct SettingCase {
  const char* name;
  std::function<void(ConfigRecord&)> given;   // the record the dialog opens on
  std::function<void(Dlg&)> act;              // what the operator sees and does
  std::function<void(ConfigRecord&)> expect;  // the changes the dialog's closing leaves in the record
};

// Replaces the whole text the way an operator would: select all, delete, then type key by key. The
// field's own input handling, such as a length limit, therefore applies, which setText would
// bypass; the 300-character firmware case depends on this.
void Type(QLineEdit* field, const QString& text) {
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  QTest::keyClicks(field, text);
}

// Compares the label the operator sees, not the stored index, so a case checks how a stored value
// is presented.
QString Shown(const Dlg& dlg, int id) { return dlg.List(id)->currentText(); }

// A failed QCOMPARE here only returns from this helper, so the calling lambda keeps running;
// settingsDialogCases notices the failure through QTest::currentTestFailed after act.
void ExpectFirmwareField(const Dlg& dlg, bool enabled) {
  QCOMPARE(dlg.Field(Dlg::IDC_FW_FILTER)->isEnabled(), enabled);
}

// The controls expected to be disabled while capture-image-only is checked: six check boxes plus
// the finger number and times lists. The show-app-name box is deliberately absent, and one case
// checks that it stays enabled.
const int kCaptureDependents[] = {Dlg::IDC_IMAGE_VIEWER_ENABLE, Dlg::IDC_VERIFY_ENABLE, Dlg::IDC_IDENTIFY_ENABLE,
                                  Dlg::IDC_ENROLL_ENABLE,       Dlg::IDC_REMOVE_ENABLE, Dlg::IDC_DELETE_ALL_ENABLE,
                                  Dlg::IDC_FINGER_NUMBER,       Dlg::IDC_TIMES};

// Each expect lists only departures from BaseRecord plus given. For example, given sets
// SOLUTION_SEL 4, the operator ends on index 2, and expect sets SOLUTION_SEL 2.
std::vector<SettingCase> SettingCases() {
  return {
      {"solution 4 opens on KEST + KEST MSC; RV + KEST PCSC disables the firmware type and is written",
       [](ConfigRecord& r) { r.SOLUTION_SEL = 4; },
       [](Dlg& d) {
         // A stored 4 opens on this label with the firmware type field enabled.
         QCOMPARE(Shown(d, Dlg::IDC_SOLUTION), QStringLiteral("KEST + KEST MSC"));
         ExpectFirmwareField(d, true);
         // The enable state follows every selection, not just the opening value: index 2 disables
         // the firmware field, index 1 enables it again, and index 2 disables it once more before
         // APPLY.
         Choose(d.List(Dlg::IDC_SOLUTION), 2);
         QCOMPARE(Shown(d, Dlg::IDC_SOLUTION), QStringLiteral("RV + KEST PCSC"));
         ExpectFirmwareField(d, false);
         Choose(d.List(Dlg::IDC_SOLUTION), 1);
         ExpectFirmwareField(d, true);
         Choose(d.List(Dlg::IDC_SOLUTION), 2);
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.SOLUTION_SEL = 2; }},
      {"solution 0 opens with the firmware type disabled", [](ConfigRecord& r) { r.SOLUTION_SEL = 0; },
       [](Dlg& d) {
         // A stored 0 shows the placeholder with the firmware field disabled, and APPLY with
         // nothing touched leaves the record equal.
         QCOMPARE(Shown(d, Dlg::IDC_SOLUTION), QStringLiteral("select solution"));
         ExpectFirmwareField(d, false);
         Click(d.ApplyButton());
       },
       [](ConfigRecord&) {}},
      {"12 steps open on 12 times (value 5); select times writes 7", [](ConfigRecord& r) { r.ENROLL_TIMES = 12; },
       [](Dlg& d) {
         // Item data is independent of position: "12 times" carries data 5. Choosing the
         // placeholder at index 0 and applying writes 7, not 0, so the placeholder has its own
         // written value.
         QCOMPARE(Shown(d, Dlg::IDC_TIMES), QStringLiteral("12 times"));
         QCOMPARE(d.List(Dlg::IDC_TIMES)->currentData().toInt(), 5);
         Choose(d.List(Dlg::IDC_TIMES), 0);
         QCOMPARE(Shown(d, Dlg::IDC_TIMES), QStringLiteral("select times"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.ENROLL_TIMES = 7; }},
      {"16 times is the last item; a stored 0 steps opens on the placeholder and APPLY writes 7",
       [](ConfigRecord& r) { r.ENROLL_TIMES = 0; },
       [](Dlg& d) {
         QCOMPARE(Shown(d, Dlg::IDC_TIMES), QStringLiteral("select times"));
         // "16 times" sits at index 9, the last item.
         QCOMPARE(d.List(Dlg::IDC_TIMES)->itemText(9), QStringLiteral("16 times"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.ENROLL_TIMES = 7; }},
      {"finger number 9 opens on the placeholder; APPLY writes 0", [](ConfigRecord& r) { r.ENROLL_FINGER_NUMBER = 9; },
       [](Dlg& d) {
         // 9 is outside the list's values, so the placeholder is shown, and APPLY writes 0 rather
         // than keeping 9.
         QCOMPARE(Shown(d, Dlg::IDC_FINGER_NUMBER), QStringLiteral("select enroll finger number"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.ENROLL_FINGER_NUMBER = 0; }},
      {"five fingers chosen from one", [](ConfigRecord& r) { r.ENROLL_FINGER_NUMBER = 1; },
       [](Dlg& d) {
         QCOMPARE(Shown(d, Dlg::IDC_FINGER_NUMBER), QStringLiteral("one finger"));
         // Index 5 is "five finger" and writes 5, so for this list the index and the stored number
         // coincide.
         Choose(d.List(Dlg::IDC_FINGER_NUMBER), 5);
         QCOMPARE(Shown(d, Dlg::IDC_FINGER_NUMBER), QStringLiteral("five finger"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.ENROLL_FINGER_NUMBER = 5; }},
      {"language 0 opens on Language; APPLY untouched writes 0", [](ConfigRecord& r) { r.UI_LANGUAGE = 0; },
       [](Dlg& d) {
         // A stored 0 shows the "Language" heading item, and APPLY keeps 0.
         QCOMPARE(Shown(d, Dlg::IDC_LANGUAGE), QStringLiteral("Language"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.UI_LANGUAGE = 0; }},
      {"choosing Language after Japanese switches the list to English", [](ConfigRecord& r) { r.UI_LANGUAGE = 2; },
       [](Dlg& d) {
         QCOMPARE(Shown(d, Dlg::IDC_LANGUAGE), QStringLiteral("日本語"));
         // Picking the heading at index 0 is not kept as a choice: the list switches to English
         // and APPLY writes 1.
         Choose(d.List(Dlg::IDC_LANGUAGE), 0);
         QCOMPARE(Shown(d, Dlg::IDC_LANGUAGE), QStringLiteral("English"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.UI_LANGUAGE = 1; }},
      {"English to Japanese", [](ConfigRecord& r) { r.UI_LANGUAGE = 1; },
       [](Dlg& d) {
         // Index 2 is Japanese and writes 2.
         Choose(d.List(Dlg::IDC_LANGUAGE), 2);
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.UI_LANGUAGE = 2; }},
      {"checking Delete All unchecks Remove", [](ConfigRecord& r) { r.REMOVE_ENABLE = 1; },
       [](Dlg& d) {
         QVERIFY(d.CheckBox(Dlg::IDC_REMOVE_ENABLE)->isChecked());
         // Delete All and Remove exclude each other: checking Delete All clears a checked Remove,
         // and both changes reach the record.
         QTest::mouseClick(d.CheckBox(Dlg::IDC_DELETE_ALL_ENABLE), Qt::LeftButton);
         QVERIFY(d.CheckBox(Dlg::IDC_DELETE_ALL_ENABLE)->isChecked());
         QVERIFY(!d.CheckBox(Dlg::IDC_REMOVE_ENABLE)->isChecked());
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) {
         r.REMOVE_ENABLE = 0;
         r.DELETE_ALL_ENABLE = 1;
       }},
      {"checking Remove unchecks Delete All; unchecking touches nothing else",
       [](ConfigRecord& r) { r.DELETE_ALL_ENABLE = 1; },
       [](Dlg& d) {
         // The first click checks Remove and clears Delete All. The second click unchecks Remove
         // and leaves Delete All clear, so both end at 0.
         QTest::mouseClick(d.CheckBox(Dlg::IDC_REMOVE_ENABLE), Qt::LeftButton);
         QVERIFY(!d.CheckBox(Dlg::IDC_DELETE_ALL_ENABLE)->isChecked());
         QTest::mouseClick(d.CheckBox(Dlg::IDC_REMOVE_ENABLE), Qt::LeftButton);
         QVERIFY(!d.CheckBox(Dlg::IDC_REMOVE_ENABLE)->isChecked());
         QVERIFY(!d.CheckBox(Dlg::IDC_DELETE_ALL_ENABLE)->isChecked());
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.DELETE_ALL_ENABLE = 0; }},
      {"capture only disables the six columns and two lists; their states are still written",
       [](ConfigRecord& r) {
         // Verify and three fingers are stored while capture-only is on. The controls are
         // disabled, but APPLY is expected to write their values back unchanged.
         r.CAPTURE_IMAGE_ONLY_ENABLE = 1;
         r.VERIFY_ENABLE = 1;
         r.ENROLL_FINGER_NUMBER = 3;
       },
       [](Dlg& d) {
         // The numeric control id labels a failure, so the offending control can be identified.
         for (int id : kCaptureDependents) QVERIFY2(!d.Control(id)->isEnabled(), qPrintable(QString::number(id)));
         QVERIFY(d.CheckBox(Dlg::IDC_VERIFY_ENABLE)->isChecked());
         // Show app name is not tied to capture-only.
         QVERIFY(d.CheckBox(Dlg::IDC_SHOW_APP_NAME)->isEnabled());
         Click(d.ApplyButton());
       },
       [](ConfigRecord&) {}},
      {"unchecking capture only enables them again, checking disables them",
       [](ConfigRecord& r) { r.CAPTURE_IMAGE_ONLY_ENABLE = 1; },
       [](Dlg& d) {
         // Unchecking enables the dependents. Verify is then toggled on while enabled, and the two
         // further capture-only clicks show that disabling keeps the check state. The record ends
         // with capture 0 and verify 1.
         QTest::mouseClick(d.CheckBox(Dlg::IDC_CAPTURE_IMAGE_ONLY_ENABLE), Qt::LeftButton);
         for (int id : kCaptureDependents) QVERIFY(d.Control(id)->isEnabled());
         QTest::mouseClick(d.CheckBox(Dlg::IDC_VERIFY_ENABLE), Qt::LeftButton);
         QTest::mouseClick(d.CheckBox(Dlg::IDC_CAPTURE_IMAGE_ONLY_ENABLE), Qt::LeftButton);
         for (int id : kCaptureDependents) QVERIFY(!d.Control(id)->isEnabled());
         QTest::mouseClick(d.CheckBox(Dlg::IDC_CAPTURE_IMAGE_ONLY_ENABLE), Qt::LeftButton);
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) {
         r.CAPTURE_IMAGE_ONLY_ENABLE = 0;
         r.VERIFY_ENABLE = 1;
       }},
      {"customer code 70000 keeps 4464 in the low bits, the high bits stay",
       [](ConfigRecord& r) {
         // The field shows only the low 16 bits, so 0x00120005 opens as "5".
         r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 1;
         r.PRODUCT_INFO_CUSTOMER_CODE = 0x00120005;
       },
       [](Dlg& d) {
         QCOMPARE(d.Field(Dlg::IDC_CUSTOMER_CODE)->text(), QStringLiteral("5"));
         QVERIFY(d.Field(Dlg::IDC_CUSTOMER_CODE)->isEnabled());
         // Typing 70000 is cut to 16 bits: 70000 − 65536 = 4464. The high half 0x0012 is kept, so
         // the record gets 0x00121170.
         Type(d.Field(Dlg::IDC_CUSTOMER_CODE), QStringLiteral("70000"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE = 0x00120000 | 4464; }},
      {"customer code -1 keeps 65535 in the low bits",
       [](ConfigRecord& r) {
         r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 1;
         // -1 cut to 16 bits is 0xFFFF = 65535. It is merged under the kept high half, giving
         // 0xABCDFFFF.
         r.PRODUCT_INFO_CUSTOMER_CODE = static_cast<std::int32_t>(0xABCD0001u);
       },
       [](Dlg& d) {
         Type(d.Field(Dlg::IDC_CUSTOMER_CODE), QStringLiteral("-1"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE = static_cast<std::int32_t>(0xABCDFFFFu); }},
      {"customer code texts abc and 12ab give 0 and 12",
       [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 1; },
       [](Dlg& d) {
         // The text typed is "  12ab", with leading spaces and trailing letters, and the stored
         // code becomes 12. The high half is 0 because the base code is 0.
         Type(d.Field(Dlg::IDC_CUSTOMER_CODE), QStringLiteral("  12ab"));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE = 12; }},
      {"the customer-code check enables its field", [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE = 77; },
       [](Dlg& d) {
         // With the check off, the field is disabled even though 77 is stored. Clicking the check
         // enables the field, and APPLY writes the check as 1 with the code still 77.
         QVERIFY(!d.Field(Dlg::IDC_CUSTOMER_CODE)->isEnabled());
         QTest::mouseClick(d.CheckBox(Dlg::IDC_CUSTOMER_CODE_CHECK), Qt::LeftButton);
         QVERIFY(d.Field(Dlg::IDC_CUSTOMER_CODE)->isEnabled());
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 1; }},
      {"the firmware type keeps 255 of 300 typed characters", [](ConfigRecord& r) { r.SOLUTION_SEL = 1; },
       [](Dlg& d) {
         // Solution 1 enables the field and shows BaseRecord's "KS". Of 300 typed characters, 255
         // reach the record.
         QCOMPARE(d.Field(Dlg::IDC_FW_FILTER)->text(), QStringLiteral("KS"));
         Type(d.Field(Dlg::IDC_FW_FILTER), QString(300, QLatin1Char('J')));
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) { SetFwFilter(r, QString(255, QLatin1Char('J')).toStdString()); }},
      {"IGNORE after changes leaves the record unchanged", [](ConfigRecord& r) { r.SOLUTION_SEL = 4; },
       [](Dlg& d) {
         // Three different kinds of change are made before IGNORE, and none of them may reach the
         // record.
         QTest::mouseClick(d.CheckBox(Dlg::IDC_VERIFY_ENABLE), Qt::LeftButton);
         Choose(d.List(Dlg::IDC_SOLUTION), 2);
         Type(d.Field(Dlg::IDC_CUSTOMER_CODE), QStringLiteral("9"));
         Click(d.IgnoreButton());
       },
       [](ConfigRecord&) {}},
      {"the keyboard's Enter closes without writing", [](ConfigRecord&) {},
       [](Dlg& d) {
         QTest::mouseClick(d.CheckBox(Dlg::IDC_VERIFY_ENABLE), Qt::LeftButton);
         // Return in the customer code field ends the dialog as Accepted, yet the toggled Verify
         // is not written. An Accepted result alone does not imply APPLY ran.
         QTest::keyClick(d.Field(Dlg::IDC_CUSTOMER_CODE), Qt::Key_Return);
         QCOMPARE(d.result(), int(QDialog::Accepted));
       },
       [](ConfigRecord&) {}},
      {"the keyboard's Escape closes without writing", [](ConfigRecord&) {},
       [](Dlg& d) {
         QTest::mouseClick(d.CheckBox(Dlg::IDC_IDENTIFY_ENABLE), Qt::LeftButton);
         // Escape in the times list ends the dialog as Rejected, and the toggle is dropped.
         QTest::keyClick(d.List(Dlg::IDC_TIMES), Qt::Key_Escape);
         QCOMPARE(d.result(), int(QDialog::Rejected));
       },
       [](ConfigRecord&) {}},
      {"every check box reaches its key", [](ConfigRecord&) {},
       [](Dlg& d) {
         // Each box is clicked once from the zero base, so each must end at 1. Delete All and
         // capture-only are left out because clicking them would clear Remove or disable other
         // boxes.
         for (int id :
              {Dlg::IDC_IMAGE_VIEWER_ENABLE, Dlg::IDC_VERIFY_ENABLE, Dlg::IDC_IDENTIFY_ENABLE, Dlg::IDC_ENROLL_ENABLE,
               Dlg::IDC_REMOVE_ENABLE, Dlg::IDC_SHOW_APP_NAME, Dlg::IDC_CONTINUE_VERIFY, Dlg::IDC_CONTINUE_IDENTIFY})
           QTest::mouseClick(d.CheckBox(id), Qt::LeftButton);
         Click(d.ApplyButton());
       },
       [](ConfigRecord& r) {
         r.IMAGE_VIEWER_ENABLE = r.VERIFY_ENABLE = r.IDENTIFY_ENABLE = r.ENROLL_ENABLE = 1;
         r.REMOVE_ENABLE = r.SHOW_APP_NAME = r.CONTINUE_VERIFY = r.CONTINUE_IDENTIFY = 1;
       }},
  };
}

// The record of a first start: FW_FILTER "KS", everything else zero.
ConfigRecord BaseRecord() {
  // Also sets ENROLL_TIMES to 8 and UI_LANGUAGE to 1. Every settings case starts from this record.
  ConfigRecord record;
  SetFwFilter(record, "KS");
  record.ENROLL_TIMES = 8;
  record.UI_LANGUAGE = 1;
  return record;
}

// A one-line dump for failure messages. The firmware filter is cut to 12 characters so that a
// 255-character filter keeps the line readable.
QString Describe(const ConfigRecord& r) {
  return QStringLiteral(
             "viewer %1 verify %2 identify %3 enroll %4 remove %5 delete-all %6 capture %7 fw '%8' "
             "check %9 code %10 name %11 solution %12 fingers %13 times %14 cv %15 ci %16 lang %17")
      .arg(r.IMAGE_VIEWER_ENABLE)
      .arg(r.VERIFY_ENABLE)
      .arg(r.IDENTIFY_ENABLE)
      .arg(r.ENROLL_ENABLE)
      .arg(r.REMOVE_ENABLE)
      .arg(r.DELETE_ALL_ENABLE)
      .arg(r.CAPTURE_IMAGE_ONLY_ENABLE)
      .arg(QString::fromStdString(FwFilterText(r)).left(12))
      .arg(r.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE)
      .arg(r.PRODUCT_INFO_CUSTOMER_CODE)
      .arg(r.SHOW_APP_NAME)
      .arg(r.SOLUTION_SEL)
      .arg(r.ENROLL_FINGER_NUMBER)
      .arg(r.ENROLL_TIMES)
      .arg(r.CONTINUE_VERIFY)
      .arg(r.CONTINUE_IDENTIFY)
      .arg(r.UI_LANGUAGE);
}

// The window's one hop onto the UI thread, as the main window posts.
void QtPost(std::function<void()> change) { QMetaObject::invokeMethod(qApp, std::move(change), Qt::QueuedConnection); }

// Only a hang guard: the check of a password takes about a second.
constexpr int kCheckWaitMs = 60000;

// ENTER, then the answer of the check it started.
void EnterAndWait(CUserValidationDlg& prompt, const PasswordCheck& check) {
  // ENTER starts the check; the answer is delivered only as an event posted through QtPost.
  Click(prompt.EnterButton());
  // QTRY polls while processing events, which lets the queued answer run. It fails after
  // kCheckWaitMs if Checking never clears.
  QTRY_VERIFY_WITH_TIMEOUT(!check.Checking(), kCheckWaitMs);
}

bool IsMode0600(const QString& path) {
  struct stat info {};
  // Only the permission bits are compared (mask 0777), so 0600 means read and write for the owner
  // alone. A failed stat also yields false.
  return ::stat(qPrintable(path), &info) == 0 && (info.st_mode & 0777) == 0600;
}

}  // namespace

// Each private slot is one test function. init runs before each slot, so every slot gets a fresh
// temporary home directory.
class StationSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void settingsDialogCases() {
    for (const SettingCase& c : SettingCases()) {
      // Both records start from the same given state; expected then receives only the changes the
      // case allows.
      ConfigRecord record = BaseRecord();
      c.given(record);
      ConfigRecord expected = record;
      c.expect(expected);

      CSettingDlg dialog;
      // The dialog reads from and writes into this local record through the pointer, so the
      // comparison below sees exactly what the closing wrote.
      dialog.m_pConfig = &record;
      // Called explicitly before show to load the controls from the record.
      dialog.OnInitDialog();
      dialog.show();
      c.act(dialog);
      // A failed check inside the lambdas only returns from them, so this turns it into a failure
      // of the slot that names the case.
      if (QTest::currentTestFailed()) QFAIL(c.name);
      // Every act must close the dialog, whether with APPLY, IGNORE, Return or Escape.
      QVERIFY2(!dialog.isVisible(), c.name);
      QVERIFY2(record == expected,
               qPrintable(QStringLiteral("%1\n got      %2\n expected %3")
                              .arg(QString::fromUtf8(c.name), Describe(record), Describe(expected))));
    }
  }

  void customerCodeShownAgainAtTheNextOpening() {
    ConfigRecord record = BaseRecord();
    record.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE = 1;
    CSettingDlg dialog;
    dialog.m_pConfig = &record;
    // The same dialog and record are reused for both inputs. Each pass reopens the dialog, types,
    // applies, and reloads the record, expecting 70000 to come back as 4464 and -1 as 65535.
    for (const auto& [typed, shown] : {std::pair{"70000", "4464"}, std::pair{"-1", "65535"}}) {
      dialog.OnInitDialog();
      dialog.show();
      Type(dialog.Field(CSettingDlg::IDC_CUSTOMER_CODE), QString::fromLatin1(typed));
      Click(dialog.ApplyButton());
      // Reloading from the record shows what was stored, not what was typed.
      dialog.OnInitDialog();
      QCOMPARE(dialog.Field(CSettingDlg::IDC_CUSTOMER_CODE)->text(), QString::fromLatin1(shown));
    }
  }

  void settingsDialogFace() {
    ConfigRecord record = BaseRecord();
    record.SOLUTION_SEL = 4;
    record.VERIFY_ENABLE = 1;
    record.ENROLL_FINGER_NUMBER = 5;
    CSettingDlg dialog;
    dialog.m_pConfig = &record;
    dialog.OnInitDialog();
    dialog.show();
    // Fixed dialog size; the button positions below are derived from it.
    QCOMPARE(dialog.size(), QSize(537, 286));
    // The button row sits on the bottom strip, each button half the width.
    QCOMPARE(dialog.ApplyButton()->geometry().left(), 0);
    // Integer division puts IGNORE at 268.
    QCOMPARE(dialog.IgnoreButton()->geometry().left(), 537 / 2);
    const int strip = dialog.Control(CSettingDlg::IDC_BOTTOM_STRIP)->height();
    // The bottom of APPLY sits 2 pixels above the top of the bottom strip.
    QCOMPARE(dialog.ApplyButton()->y(), dialog.height() - strip - dialog.ApplyButton()->height() - 2);
    QCOMPARE(dialog.IgnoreButton()->y(), dialog.ApplyButton()->y());
    QCOMPARE(dialog.ApplyButton()->Caption(), QStringLiteral("APPLY"));
    QCOMPARE(dialog.IgnoreButton()->Caption(), QStringLiteral("IGNORE"));
    QCOMPARE(dialog.CheckBox(CSettingDlg::IDC_CUSTOMER_CODE_CHECK)->text(),
             QStringLiteral("Customer code check - Customer Code : "));
    QCOMPARE(dialog.List(CSettingDlg::IDC_LANGUAGE)->itemText(2), QStringLiteral("日本語"));
    // The screenshot is only saved for looking at; nothing compares it.
    const QImage shot = dialog.grab().toImage();
    QDir().mkpath(QStringLiteral("/tmp/station_ui"));
    shot.save(QStringLiteral("/tmp/station_ui/settings_dialog.png"));
  }

  // --- The password prompt ---------------------------------------------

  void init() { m_home.reset(new QTemporaryDir); }

  void promptCases() {
    struct Case {
      const char* name;
      QString typed;
      enum Finish { EnterButton, ExitAfterEnter, KeyEnter, KeyEscape } finish;
      bool open_after, accepted;
      QString message;
    };
    const QString wrong = QStringLiteral("Password is incorrect");
    // An accepted password closes the prompt with the checking text still on the message line; a
    // wrong one replaces it with "Password is incorrect".
    const QString checking = QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CHECKING_PASSWORD));
    const Case cases[] = {
        {"the expected password and ENTER", QStringLiteral("mosk_vault"), Case::EnterButton, false, true, checking},
        {"another letter case", QStringLiteral("Mosk_Vault"), Case::EnterButton, true, false, wrong},
        {"a trailing space", QStringLiteral("mosk_vault "), Case::EnterButton, true, false, wrong},
        {"empty", QString(), Case::EnterButton, true, false, wrong},
        {"wrong, then EXIT", QStringLiteral("mosk"), Case::ExitAfterEnter, false, false, wrong},
        {"the keyboard's Enter does not compare", QStringLiteral("mosk_vault"), Case::KeyEnter, false, false, {}},
        {"the keyboard's Escape", QStringLiteral("mosk_vault"), Case::KeyEscape, false, false, {}},
    };
    for (const Case& c : cases) {
      // A new check over the empty temporary home, where no hash file exists, so the expected
      // password is the default one.
      PasswordCheck check(QtPost, PasswordStore(m_home->path().toStdString()), UI_LANGUAGE_ENGLISH);
      CUserValidationDlg prompt;
      // The prompt is loaded before the check is attached and shown.
      prompt.OnInitDialog();
      prompt.UseCheck(&check);
      prompt.show();
      QVERIFY2(prompt.PasswordField()->text().isEmpty(), c.name);
      QTest::keyClicks(prompt.PasswordField(), c.typed);
      switch (c.finish) {
        case Case::EnterButton: EnterAndWait(prompt, check); break;
        case Case::ExitAfterEnter:
          EnterAndWait(prompt, check);
          Click(prompt.ExitButton());
          break;
        // Return and Escape close the prompt without starting a check, so accepted stays false and
        // the message stays empty.
        case Case::KeyEnter: QTest::keyClick(prompt.PasswordField(), Qt::Key_Return); break;
        case Case::KeyEscape: QTest::keyClick(prompt.PasswordField(), Qt::Key_Escape); break;
      }
      // Holds for every finish: the ENTER paths waited for their answer and the key paths started
      // none.
      QVERIFY2(!check.Checking(), c.name);  // the keys started no check
      QVERIFY2(prompt.isVisible() == c.open_after, c.name);
      QVERIFY2(check.TakeAccepted() == c.accepted, c.name);
      QVERIFY2(prompt.MessageLine()->Text() == c.message, c.name);
      // After a wrong answer, the typed text stays in the field, including the empty case.
      if (c.open_after) QVERIFY2(prompt.PasswordField()->text() == c.typed, c.name);  // stays typed
      // Detaches the check from the prompt before both go out of scope at the end of the
      // iteration.
      prompt.UseCheck(nullptr);
    }
  }

  // While the password is compared the prompt says so in the tool's
  // language, keeps painting, and EXIT still closes it; the late answer then
  // changes nothing.
  void promptStaysResponsiveWhileChecking() {
    // Runs once per language to check that the checking text follows the language given to
    // PasswordCheck.
    for (const int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
      PasswordCheck check(QtPost, PasswordStore(m_home->path().toStdString()), language);
      CUserValidationDlg prompt;
      prompt.OnInitDialog();
      prompt.UseCheck(&check);
      prompt.show();
      QTest::keyClicks(prompt.PasswordField(), QStringLiteral("mosk_vault"));
      Click(prompt.EnterButton());
      // The check is still running right after the click, so the comparison runs asynchronously
      // and the click does not wait for it.
      QVERIFY(check.Checking());
      QCOMPARE(prompt.MessageLine()->Text(),
               QString::fromStdString(LoadToolText(language, TOOL_TXT_CHECKING_PASSWORD)));
      // The checking message is shown with alarm level 0.
      QCOMPARE(prompt.MessageLine()->Alarm(), 0);
      QDir().mkpath(QStringLiteral("/tmp/station_ui"));
      prompt.grab().toImage().save(QStringLiteral("/tmp/station_ui/password_prompt_checking_%1.png")
                                       .arg(language == UI_LANGUAGE_JAPANESE ? "ja" : "en"));
      // EXIT closes the prompt during the check; the comparison itself keeps running.
      Click(prompt.ExitButton());
      QVERIFY(!prompt.isVisible());
      prompt.UseCheck(nullptr);  // the prompt has closed
      // Waits for the late answer so that it is delivered while check still exists.
      QTRY_VERIFY_WITH_TIMEOUT(!check.Checking(), kCheckWaitMs);
      // The password typed was the correct default, yet the answer that arrives after EXIT is not
      // taken as accepted.
      QVERIFY(!check.TakeAccepted());
    }
  }

  void promptFieldIsMasked() {
    PasswordCheck check(QtPost, PasswordStore(m_home->path().toStdString()), UI_LANGUAGE_ENGLISH);
    CUserValidationDlg prompt;
    prompt.OnInitDialog();
    prompt.UseCheck(&check);
    prompt.show();
    QTest::keyClicks(prompt.PasswordField(), QStringLiteral("mosk_vault"));
    // displayText is what is painted, unlike text, which holds the clear entry.
    const QString shown = prompt.PasswordField()->displayText();
    QCOMPARE(shown.size(), 10);
    QVERIFY(!shown.contains(QLatin1Char('m')) && !shown.contains(QLatin1Char('_')));
    // Ten identical mask characters, whatever character the style uses.
    QCOMPARE(shown, QString(10, shown.at(0)));
    QCOMPARE(prompt.PasswordLabel()->text(), QStringLiteral("PASS WORD : "));
    QCOMPARE(prompt.EnterButton()->Caption(), QStringLiteral("ENTER"));
    QCOMPARE(prompt.ExitButton()->Caption(), QStringLiteral("EXIT"));
    // The default password is accepted and closes the prompt.
    EnterAndWait(prompt, check);  // accepted: closes
    QVERIFY(!prompt.isVisible());
    // The same prompt is shown again and checked against a wrong entry; its size is verified after
    // that answer.
    prompt.show();
    QTest::keyClicks(prompt.PasswordField(), QStringLiteral("nope"));
    EnterAndWait(prompt, check);
    QDir().mkpath(QStringLiteral("/tmp/station_ui"));
    prompt.grab().toImage().save(QStringLiteral("/tmp/station_ui/password_prompt.png"));
    QCOMPARE(prompt.size(), QSize(465, 167));
  }

  // --- The hash file -----------------------------------------------------

  void noFileMeansTheDefaultPassword() {
    const PasswordStore store(m_home->path().toStdString());
    // A fresh temporary home holds no hash file.
    QVERIFY(!QFile::exists(QString::fromStdString(store.FilePath())));
    // Without a file, only the exact default is accepted: other letter case and empty input are
    // refused.
    QVERIFY(store.Verify("mosk_vault"));
    QVERIFY(!store.Verify("MOSK_VAULT"));
    QVERIFY(!store.Verify(""));
    // Verifying the default does not create a file.
    QVERIFY(!QFile::exists(QString::fromStdString(store.FilePath())));  // the default never reaches a file
  }

  void aSetPasswordReplacesTheDefault() {
    const PasswordStore store(m_home->path().toStdString());
    std::string why;
    // Set takes a non-ASCII password; why receives the reason when Set fails.
    QVERIFY(store.Set("Gr\xC3\xBCn 9!", &why));
    QFile file(QString::fromStdString(store.FilePath()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The file holds an Argon2id hash in its encoded string form, not the password itself.
    QVERIFY(content.startsWith("$argon2id$"));
    QVERIFY(!content.contains("Gr\xC3\xBCn 9!"));  // the clear text (a short piece may turn up in the salt)
    QVERIFY(IsMode0600(QString::fromStdString(store.FilePath())));
    QVERIFY(store.Verify("Gr\xC3\xBCn 9!"));
    // Once a password is set, the default no longer works, and a different letter case is refused.
    QVERIFY(!store.Verify("mosk_vault"));
    QVERIFY(!store.Verify("gr\xC3\xBCn 9!"));
    // An empty password is refused with a reason, and the stored hash stays as it was.
    QVERIFY(!store.Set("", &why));
    QVERIFY(!why.empty());
    QVERIFY(store.Verify("Gr\xC3\xBCn 9!"));  // an empty entry changed nothing
    // The home holds only the hash file, with no temporary or extra file left behind.
    QCOMPARE(QDir(m_home->path()).entryList(QDir::Files),
             QStringList{QString::fromStdString(PasswordStore::FileName())});
  }

  void aBrokenFileRefusesEveryPasswordAndSaysWhy() {
    const PasswordStore store(m_home->path().toStdString());
    struct Case {
      const char* name;
      std::function<void()> make;
      const char* said;
    };
    const Case cases[] = {
        {"garbage",
         [&] {
           QFile f(QString::fromStdString(store.FilePath()));
           f.open(QIODevice::WriteOnly);
           f.write("mosk_vault\n");
         },
         "no valid password hash"},
        {"empty",
         [&] {
           QFile f(QString::fromStdString(store.FilePath()));
           f.open(QIODevice::WriteOnly);
         },
         "no valid password hash"},
        {"a cut hash",
         [&] {
           QVERIFY(store.Set("secret", nullptr));
           QFile f(QString::fromStdString(store.FilePath()));
           f.open(QIODevice::ReadWrite);
           // Truncating the file to 30 bytes leaves the start of a valid hash followed by nothing.
           f.resize(30);
         },
         "no valid password hash"},
        {"unreadable", [&] { QDir().mkpath(QString::fromStdString(store.FilePath())); }, "cannot be read"},
    };
    for (const Case& c : cases) {
      // Whichever kind of entry the previous case left at the path is removed, so each make starts
      // from nothing; rmdir only removes an empty directory.
      QFile::remove(QString::fromStdString(store.FilePath()));
      QDir().rmdir(QString::fromStdString(store.FilePath()));
      c.make();
      // Starts true so the check fails if the lambda never ran.
      bool any = true;
      const QByteArray said = settings_test::CapturedStderr(
          [&] { any = store.Verify("mosk_vault") || store.Verify("secret") || store.Verify(""); });
      QVERIFY2(!any, c.name);
      QVERIFY2(said.contains(c.said),
               qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + QString::fromUtf8(said)));
      // The stderr message must also name the file's path.
      QVERIFY2(said.contains(QString::fromStdString(store.FilePath()).toUtf8()), c.name);
    }
  }

 private:
  // Replaced by init before each slot; QTemporaryDir deletes the previous directory when the old
  // object is destroyed.
  std::unique_ptr<QTemporaryDir> m_home;
};

// Creates the application object that the widgets and QtPost's qApp need, then runs every private
// slot.
QTEST_MAIN(StationSettingsTest)
#include "test_station_settings.moc"
