// The settings dialog and the password prompt as they look and as the
// keyboard reaches them: every text shows whole, no control covers another,
// the drop-down lists open beside their box on the screen (also when the
// window had a wrong idea of its place), and Tab reaches APPLY and IGNORE,
// which the space bar presses.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <set>

#include "settings_test_support.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/background.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/setting_dialog.h"
#include "station/ui/user_validation_dialog.h"

using namespace dactyl::station;
using Dlg = CSettingDlg;

namespace {

QString Describe(const QWidget* w) {
  QString text;
  if (const auto* box = qobject_cast<const QCheckBox*>(w)) text = box->text();
  if (const auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  if (const auto* button = qobject_cast<const CFlat_Silver_Button*>(w)) text = button->Caption();
  const QRect g = w->geometry();
  return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
      .arg(QString::fromLatin1(w->metaObject()->className()), text)
      .arg(g.x())
      .arg(g.y())
      .arg(g.width())
      .arg(g.height());
}

// The controls the operator sees (the strips are the background).
QList<QWidget*> Visible(const QWidget& dialog) {
  QList<QWidget*> shown;
  for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->isHidden() && qobject_cast<CBackground*>(w) == nullptr) shown.append(w);
  }
  return shown;
}

void ExpectNothingCoveredOrCut(const QWidget& dialog) {
  const QList<QWidget*> shown = Visible(dialog);
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QWidget* w = shown[i];
    QVERIFY2(dialog.rect().contains(w->geometry()), qPrintable(Describe(w) + " leaves the dialog"));
    for (qsizetype j = i + 1; j < shown.size(); ++j) {
      QVERIFY2(!w->geometry().intersects(shown[j]->geometry()),
               qPrintable(Describe(w) + " covers " + Describe(shown[j])));
    }
    // Check boxes and labels show their whole text.
    if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QLabel*>(w) != nullptr) {
      QVERIFY2(w->sizeHint().width() <= w->width(),
               qPrintable(Describe(w) + QStringLiteral(" needs %1").arg(w->sizeHint().width())));
    }
  }
}

// Keeps pressing Tab from `dialog`'s focus and returns every widget the focus
// visits in one round.
QList<QWidget*> TabRound(QWidget& dialog) {
  QList<QWidget*> visited;
  for (int i = 0; i < 64; ++i) {
    QWidget* at = QApplication::focusWidget();
    QTest::keyClick(at != nullptr ? at : &dialog, Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    if (now == nullptr || (!visited.isEmpty() && now == visited.first())) break;
    visited.append(now);
  }
  return visited;
}

// The open drop-down list of `list`, on the screen.
QRect PopupOf(QComboBox* list) {
  QWidget* popup = list->view()->window();
  return popup != nullptr && popup->isVisible() ? popup->geometry() : QRect();
}

// A drop-down list stands beside its box: over it, just below or just above,
// starting near its left edge.
bool Beside(QRect popup, QRect box) {
  const bool vertically =
      popup.intersects(box) || qAbs(popup.top() - (box.bottom() + 1)) <= 2 || qAbs(popup.bottom() + 1 - box.top()) <= 2;
  return !popup.isNull() && vertically && qAbs(popup.left() - box.left()) <= 8;
}

ConfigRecord Record() {
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = c.VERIFY_ENABLE = c.IDENTIFY_ENABLE = c.ENROLL_ENABLE = c.REMOVE_ENABLE = 1;
  c.SOLUTION_SEL = 4;
  c.ENROLL_FINGER_NUMBER = 5;
  c.ENROLL_TIMES = 8;
  c.UI_LANGUAGE = 1;
  c.PRODUCT_INFO_CUSTOMER_CODE = 65535;
  return c;
}

}  // namespace

class StationSettingsLayoutTest : public QObject {
  Q_OBJECT
 private slots:
  void settingsShowEveryTextWhole() {
    ConfigRecord record = Record();
    Dlg dialog;
    dialog.m_pConfig = &record;
    dialog.OnInitDialog();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.grab().save(QStringLiteral("/tmp/station_ui/settings.png"));
    ExpectNothingCoveredOrCut(dialog);
    // The customer code's largest value shows whole in its field.
    QLineEdit* code = dialog.Field(Dlg::IDC_CUSTOMER_CODE);
    QVERIFY(code->fontMetrics().horizontalAdvance(code->text()) < code->width() - 6);
  }

  void promptShowsEveryTextWhole() {
    CUserValidationDlg prompt;
    prompt.OnInitDialog();
    prompt.show();
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
    ExpectNothingCoveredOrCut(prompt);
  }

  // The keyboard's way through the settings: every control, then APPLY and
  // IGNORE; the space bar on APPLY applies what was changed.
  void tabReachesApplyAndIgnore() {
    ConfigRecord record = Record();
    Dlg dialog;
    dialog.m_pConfig = &record;
    dialog.OnInitDialog();
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.IgnoreButton()->setFocus(Qt::TabFocusReason);
    const QList<QWidget*> round = TabRound(dialog);
    std::set<QWidget*> expected;
    for (QWidget* w : Visible(dialog)) {
      if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) expected.insert(w);
    }
    QVERIFY(expected.count(dialog.ApplyButton()) == 1);
    QVERIFY(expected.count(dialog.IgnoreButton()) == 1);
    QCOMPARE(std::set<QWidget*>(round.begin(), round.end()), expected);
    // APPLY and IGNORE come last, in this order.
    QCOMPARE(round.at(round.size() - 2), dialog.ApplyButton());
    QCOMPARE(round.last(), dialog.IgnoreButton());

    dialog.CheckBox(Dlg::IDC_SHOW_APP_NAME)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.CheckBox(Dlg::IDC_SHOW_APP_NAME), Qt::Key_Space);
    while (QApplication::focusWidget() != dialog.ApplyButton()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QTest::keyClick(dialog.ApplyButton(), Qt::Key_Space);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(record.SHOW_APP_NAME, 1);
  }

  void promptTabReachesEnterAndExit() {
    CUserValidationDlg prompt;
    prompt.OnInitDialog();
    prompt.show();
    prompt.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&prompt));
    const QList<QWidget*> round = TabRound(prompt);
    const QList<QWidget*> expected = {prompt.EnterButton(), prompt.ExitButton(), prompt.PasswordField()};
    QCOMPARE(round, expected);
  }

  // Each drop-down list opens beside its box on the screen, wherever the
  // dialog stands; when the dialog's idea of its place went wrong, the
  // pointer over it corrects it before a list opens.
  void listsOpenBesideTheirBox_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("staleRecord");
    for (bool stale : {false, true}) {
      const char* how = stale ? "after a wrong idea of the place" : "where the dialog stands";
      QTest::addRow("solution, %s", how) << int(Dlg::IDC_SOLUTION) << stale;
      QTest::addRow("language, %s", how) << int(Dlg::IDC_LANGUAGE) << stale;
      QTest::addRow("finger number, %s", how) << int(Dlg::IDC_FINGER_NUMBER) << stale;
      QTest::addRow("times, %s", how) << int(Dlg::IDC_TIMES) << stale;
    }
  }
  void listsOpenBesideTheirBox() {
    QFETCH(int, id);
    QFETCH(bool, staleRecord);
    ConfigRecord record = Record();
    Dlg dialog;
    dialog.m_pConfig = &record;
    dialog.OnInitDialog();
    dialog.move(100, 150);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QPoint place(100, 150);
    if (staleRecord) {
      // The window stands at (160, 220) while its record still says (100, 150):
      // the pointer, seen at (20, 30) in the window and (180, 250) on the
      // screen, tells the truth.
      place = QPoint(160, 220);
      QMouseEvent move(QEvent::MouseMove, QPointF(20, 30), QPointF(20, 30), QPointF(place + QPoint(20, 30)),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(dialog.windowHandle(), &move);
    }
    QCOMPARE(dialog.windowHandle()->position(), place);
    QComboBox* list = dialog.List(id);
    const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
    QCOMPARE(box.topLeft(), place + list->pos());
    list->showPopup();
    const QRect popup = PopupOf(list);
    list->hidePopup();
    QVERIFY2(Beside(popup, box), qPrintable(QStringLiteral("list at %1,%2 %3x%4, box at %5,%6")
                                                .arg(popup.x())
                                                .arg(popup.y())
                                                .arg(popup.width())
                                                .arg(popup.height())
                                                .arg(box.x())
                                                .arg(box.y())));
  }
};

QTEST_MAIN(StationSettingsLayoutTest)
#include "test_station_settings_layout.moc"
