// The main window's face in every layout the settings give, in both
// languages: no control covers another, every caption shows whole at the font
// it is drawn with, buttons that stand together share a caption height; and
// the keyboard: Tab reaches every enabled button and shows where it is, the
// space bar presses it.
// The simulator first: its card state has a member named like a Qt keyword.
#include "simulator/server/virtual_reader.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <set>

#include "station/ui/arrow_progress_bar.h"
#include "station/ui/background.h"
#include "station/ui/window_button.h"
#include "station/ui/frame_view.h"
#include "station/ui/my_font.h"
#include "station_test_support.h"

using namespace dactyl::station;
using namespace station_test;

namespace {

using Change = std::function<void(ConfigRecord&)>;

// Controls the operator sees side by side: the buttons, bars, labels, the
// image view and the status line (the strips carry the name and the window
// buttons by design).
QList<QWidget*> Visible(const CDactylStationDlg& dialog) {
  QList<QWidget*> shown;
  // Only direct children are taken, so every geometry compared below is in the dialog's own
  // coordinates; a grandchild's geometry is relative to its own parent and could not be set
  // against its neighbours here.
  for (QWidget* w : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A hidden control takes no room on screen, so it joins neither the overlap check nor the
    // caption checks; CBackground and CMyFont children are left out as well.
    if (w->isHidden() || qobject_cast<CBackground*>(w) != nullptr || qobject_cast<CMyFont*>(w) != nullptr) continue;
    shown.append(w);
  }
  return shown;
}

// Names a widget in failure messages: a button by its quoted caption, anything else by its class
// name, then its geometry, e.g. "\"Enroll\" at 10,20 80x30".
QString Describe(const QWidget* w) {
  const auto* button = qobject_cast<const CFlat_Silver_Button*>(w);
  const QString what = button != nullptr ? QStringLiteral("\"%1\"").arg(button->Caption())
                                         : QString::fromLatin1(w->metaObject()->className());
  const QRect g = w->geometry();
  return QStringLiteral("%1 at %2,%3 %4x%5").arg(what).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

// Drops every whitespace character, so a caption broken into lines compares equal to the whole
// caption whether or not the break removed a space: "Delete All" split into "Delete" and "All"
// gives "DeleteAll" both ways.
QString WithoutSpaces(QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); }

// Why `button`'s caption does not show whole, or empty when it does.
QString CaptionFault(const CFlat_Silver_Button* button) {
  const QRect area = button->CaptionArea();
  const QFont font = button->CaptionFont();
  const QStringList lines = button->CaptionLines();
  const QFontMetrics metrics(font);
  const QString name = Describe(button);
  // rect() is in the button's own coordinates, so the caption area is taken in those same
  // coordinates; an area that sticks out past any edge fails before the text is measured.
  if (!button->rect().contains(area)) return name + QStringLiteral(": caption area outside the button");
  // Catches a wrapping step that dropped or repeated words; the message joins the lines with '|'
  // so the break points show.
  if (WithoutSpaces(lines.join(QString())) != WithoutSpaces(button->Caption()))
    return name + QStringLiteral(": lines ") + lines.join(QLatin1Char('|'));
  for (const QString& line : lines) {
    // Each line is measured with the same font the button draws with; a line one pixel wider than
    // the area fails.
    if (metrics.horizontalAdvance(line) > area.width())
      return QStringLiteral("%1: \"%2\" is %3 wide at %4 px, room %5")
          .arg(name, line)
          .arg(metrics.horizontalAdvance(line))
          .arg(font.pixelSize())
          .arg(area.width());
  }
  // A single line needs only the font's height; n lines need n times lineSpacing, which adds the
  // leading. For example, with a height of 16 and a lineSpacing of 18, two lines need 36 px.
  const int high = lines.size() == 1 ? metrics.height() : static_cast<int>(lines.size()) * metrics.lineSpacing();
  if (high > area.height()) return QStringLiteral("%1: %2 px high, room %3").arg(name).arg(high).arg(area.height());
  // A caption that fits only because its font shrank below 13 px still fails.
  if (font.pixelSize() < 13) return QStringLiteral("%1: %2 px is too small to read").arg(name).arg(font.pixelSize());
  return QString();
}

// The font's pixel size stands for the caption height. QFont::pixelSize gives -1 for a font sized
// in points, so such buttons would all compare equal at -1.
int CaptionHeight(const CFlat_Silver_Button* button) { return button->CaptionFont().pixelSize(); }

}  // namespace

// Holds one home folder, one readers folder and one virtual reader for the whole run. The
// environment points at both folders before the reader or any dialog exists.
class StationLayoutTest : public QObject {
  Q_OBJECT

 private:
  // Exported as DACTYLSTATION_HOME for the whole run.
  QTemporaryDir m_home;
  // Exported as DACTYLLINK_VIRTUAL_READERS; the reader is created in this folder.
  QTemporaryDir m_readers;
  std::unique_ptr<dactyl::sim::VirtualReader> m_reader;

  // Each test calls this before it builds a dialog: it saves the configuration into the station
  // folder, then points the dialog class at the device libraries.
  static void Prepare(const ConfigRecord& c) {
    QVERIFY(SaveStationConfig(c, StationFolder()));
    CDactylStationDlg::SetDeviceLibraryLocations(
        DeviceLibraryLocations{DACTYLLINK_DIR, DactylLinkFileName(), ScapisFileName(), false});
  }

  // Builds the virtual reader in the readers folder that the environment names.
  void PlugReader() {
    dactyl::sim::VirtualReaderOptions options;
    options.folder = m_readers.path().toStdString();
    m_reader = std::make_unique<dactyl::sim::VirtualReader>(options);
  }

 private slots:
  // The environment variables are set first, so that the reader and every dialog built later see
  // the temporary folders.
  void initTestCase() {
    qputenv("DACTYLSTATION_HOME", m_home.path().toLocal8Bit());
    qputenv("DACTYLLINK_VIRTUAL_READERS", m_readers.path().toLocal8Bit());
    PlugReader();
  }

  // Drops the reader at the end of the run, while its folder still exists.
  void cleanupTestCase() { m_reader.reset(); }

  // ---- Every layout, both languages ---------------------------------------

  void layoutFits_data() {
    // Each row carries a language and an edit that is applied to the full configuration.
    QTest::addColumn<int>("language");
    QTest::addColumn<Change>("change");
    // Each entry names a layout and edits a configuration that starts from FullConfig with Delete
    // All off; the comma operator lets one statement set several fields.
    const std::vector<std::pair<const char*, Change>> layouts = {
        {"everything, Remove", [](ConfigRecord&) {}},
        {"Delete All instead of Remove", [](ConfigRecord& c) { c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
        {"Remove and Delete All", [](ConfigRecord& c) { c.DELETE_ALL_ENABLE = 1; }},
        {"no Verify", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0; }},
        {"no Verify, no Remove", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.REMOVE_ENABLE = 0; }},
        {"Remove only", [](ConfigRecord& c) { c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0; }},
        {"Delete All only",
         [](ConfigRecord& c) {
           c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1;
         }},
        {"nothing",
         [](ConfigRecord& c) {
           c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 0;
         }},
        {"no Enroll", [](ConfigRecord& c) { c.ENROLL_ENABLE = 0; }},
        {"no Enroll, Delete All",
         [](ConfigRecord& c) { c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
        {"no viewer", [](ConfigRecord& c) { c.IMAGE_VIEWER_ENABLE = 0; }},
        {"no viewer, Verify and Delete All",
         [](ConfigRecord& c) {
           c.IMAGE_VIEWER_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1;
         }},
        {"no viewer, Enroll and Delete All",
         [](ConfigRecord& c) {
           c.IMAGE_VIEWER_ENABLE = 0, c.VERIFY_ENABLE = 0, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1;
         }},
        {"no viewer, Delete All only",
         [](ConfigRecord& c) {
           c.IMAGE_VIEWER_ENABLE = 0, c.VERIFY_ENABLE = 0, c.ENROLL_ENABLE = 0, c.REMOVE_ENABLE = 0;
           c.DELETE_ALL_ENABLE = 1;
         }},
        {"one row, Delete All",
         [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 1, c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; }},
        {"three rows, no Identify", [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 3, c.IDENTIFY_ENABLE = 0; }},
        {"no rows", [](ConfigRecord& c) { c.ENROLL_FINGER_NUMBER = 0; }},
        {"sixteen steps, no name", [](ConfigRecord& c) { c.ENROLL_TIMES = 16, c.SHOW_APP_NAME = 0; }},
        {"capture only", [](ConfigRecord& c) { c.CAPTURE_IMAGE_ONLY_ENABLE = 1; }},
    };
    // Every layout runs once per language: 19 layouts give 38 rows.
    for (int language : {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_JAPANESE}) {
      for (const auto& [name, change] : layouts) {
        // The tag reads like "no viewer, Japanese"; ui_test_save turns it into the picture's file
        // name.
        QTest::addRow("%s, %s", name, language == UI_LANGUAGE_ENGLISH ? "English" : "Japanese") << language << change;
      }
    }
  }
  void layoutFits() {
    QFETCH(int, language);
    QFETCH(Change, change);
    ConfigRecord c = FullConfig();
    // The baseline keeps Remove and leaves Delete All off, so the rows that want Delete All must
    // turn it on themselves.
    c.DELETE_ALL_ENABLE = 0;
    c.UI_LANGUAGE = language;
    // The row's edit comes after the language, so the edit could override the language too.
    change(c);
    Prepare(c);
    CDactylStationDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Saves a picture of the window for this row before any check can stop the test.
    ui_test_save(dialog);

    const QList<QWidget*> shown = Visible(dialog);
    const QRect window = dialog.rect();
    // Each control must lie inside the window, and each pair is compared once (j starts past i).
    // QRect::intersects is false for rectangles that only touch, so controls may abut.
    for (qsizetype i = 0; i < shown.size(); ++i) {
      QVERIFY2(window.contains(shown[i]->geometry()), qPrintable(Describe(shown[i]) + " leaves the window"));
      for (qsizetype j = i + 1; j < shown.size(); ++j) {
        QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                 qPrintable(Describe(shown[i]) + " covers " + Describe(shown[j])));
      }
    }
    // An image shows inside its blue frame, all four sides whole.
    if (!dialog.ImageView()->isHidden()) {
      // A 160x160 mid-grey image whose last column (x = 159) can be told apart from the frame
      // colours.
      std::vector<unsigned char> grey(160 * 160, 128);
      dialog.ImageView()->ShowImage(160, 160, grey.data());
      const QImage view = dialog.ImageView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // The image is centred in the view; for example, a view 200 px wide gives x0 = 20.
      const int x0 = (view.width() - 160) / 2;
      const int y0 = (view.height() - 160) / 2;
      const QRgb dark = CFrameView::FrameDarkColor().rgb();
      const QRgb light = CFrameView::FrameLightColor().rgb();
      // Three pixels out from each side, sampled at the middle of that side: the left and right
      // sides are dark, the top and bottom are light.
      for (int k = 0; k < 3; ++k) {
        QCOMPARE(view.pixel(x0 + 160 + k, y0 + 80), dark);
        QCOMPARE(view.pixel(x0 - 1 - k, y0 + 80), dark);
        QCOMPARE(view.pixel(x0 + 80, y0 - 1 - k), light);
        QCOMPARE(view.pixel(x0 + 80, y0 + 160 + k), light);
      }
      // The image's last column is still grey, so the frame starts just outside the image and does
      // not cover it.
      QCOMPARE(view.pixel(x0 + 159, y0 + 80), qRgb(128, 128, 128));
      // The frame needs 4 px past the image on the right and at the bottom, inside the view.
      QVERIFY2(x0 + 160 + 4 <= view.width() && y0 + 160 + 4 <= view.height(), "the frame fits the view");
    }
    // Every message of the status line shows whole beside its icon.
    if (!dialog.StatusLine()->isHidden()) {
      const QFontMetrics metrics(dialog.StatusLine()->font());
      const int room = dialog.StatusLine()->width() + 2 - 54;
      // Each of these messages is loaded in the row's language and measured with the status line's
      // own font.
      for (int key : {TXT_DEVICE_MISSING, TXT_DEVICE_READY, TXT_PRESS_FINGER, TXT_MATCHED, TXT_UNMATCHED, TXT_NO_MATCH,
                      TXT_FINGER_5_MATCHED, TXT_ENROLLING, TXT_ENROLL_DONE, TXT_LIFT_FINGER}) {
        const QString text = QString::fromStdString(LoadUiText(language, key));
        QVERIFY2(
            metrics.horizontalAdvance(text) <= room,
            qPrintable(
                QStringLiteral("\"%1\" is %2 wide, room %3").arg(text).arg(metrics.horizontalAdvance(text)).arg(room)));
      }
    }
    // Every shown button's caption must show whole, by the rules of CaptionFault.
    for (QWidget* w : shown) {
      auto* button = qobject_cast<CFlat_Silver_Button*>(w);
      if (button == nullptr) continue;
      const QString fault = CaptionFault(button);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
    // Buttons that stand together share a caption height (row 1 keeps its
    // smaller one).
    std::set<int> rows;
    // Rows 2-5 only; hidden buttons are skipped. The set keeps distinct sizes, so "at most one"
    // also passes when no row shows.
    for (int row = 2; row <= 5; ++row) {
      for (auto* button : {dialog.EnrollButton(row), dialog.VerifyButton(row), dialog.RemoveButton(row)}) {
        if (!button->isHidden()) rows.insert(CaptionHeight(button));
      }
    }
    QVERIFY2(rows.size() <= 1, "one caption height in rows 2-5");
    // The command buttons that show must all share one size, and at least one must show in every
    // layout, since the count must be exactly one.
    std::set<int> commands;
    for (auto* button :
         {dialog.CardPowerButton(), dialog.IdentifyButton(), dialog.CancelButton(), dialog.SettingButton(),
          dialog.ContinueImageButton(), dialog.SingleImageButton(), dialog.SaveImageButton()}) {
      if (!button->isHidden()) commands.insert(CaptionHeight(button));
    }
    QCOMPARE(commands.size(), std::size_t{1});
    // The captions the buttons change to fit as well, at that height.
    const int commandHeight = *commands.begin();
    // Captions these buttons switch to at run time. Each must keep the shared size and still fit,
    // so a longer caption may not shrink the font.
    QList<std::pair<CFlat_Silver_Button*, QString>> changed = {
        {dialog.CardPowerButton(), QString::fromStdString(LoadUiText(language, TXT_TURN_OFF))},
        {dialog.ContinueImageButton(), QStringLiteral("Stop")},
        {dialog.ContinueImageButton(), QStringLiteral("Continue image")}};
    for (const auto& [button, caption] : changed) {
      if (button->isHidden()) continue;
      // Sets the caption on the live dialog. The Continue Image button is tried twice, and the
      // second caption replaces the first.
      button->SetCaption(caption);
      QCOMPARE(CaptionHeight(button), commandHeight);
      const QString fault = CaptionFault(button);
      QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }
  }

  // ---- The keyboard ---------------------------------------------------------

  // Tab visits every enabled button once a round and passes over disabled
  // ones; the one that has the focus shows a mark no other button shows.
  void tabReachesEveryEnabledButton_data() {
    // Only the configuration varies here; the language comes from FullConfig.
    QTest::addColumn<Change>("change");
    QTest::newRow("everything") << Change([](ConfigRecord&) {});
    QTest::newRow("Delete All") << Change([](ConfigRecord& c) { c.REMOVE_ENABLE = 0, c.DELETE_ALL_ENABLE = 1; });
    QTest::newRow("capture only") << Change([](ConfigRecord& c) { c.CAPTURE_IMAGE_ONLY_ENABLE = 1; });
  }
  void tabReachesEveryEnabledButton() {
    QFETCH(Change, change);
    ConfigRecord c = FullConfig();
    // As in the layout rows, Delete All is off unless the row's edit turns it on.
    c.DELETE_ALL_ENABLE = 0;
    change(c);
    Prepare(c);
    CDactylStationDlg dialog;
    dialog.show();
    // Key focus moves only in the active window, so the test waits until the window is active
    // before it presses Tab.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Powering the card enables the finger buttons. Without this they stay disabled and the round
    // would visit fewer buttons.
    if (!dialog.CardPowerButton()->isHidden()) {
      QVERIFY(Enabled(dialog.CardPowerButton()));
      Click(dialog.CardPowerButton());  // the card on: the finger buttons are enabled
      QCoreApplication::processEvents();
    }
    std::set<QWidget*> enabled;
    std::set<QWidget*> disabled;
    // Collects every shown skin button at any depth and sorts it into enabled or disabled; hidden
    // buttons belong to neither set.
    for (CSkinButtonBase* button : dialog.findChildren<CSkinButtonBase*>()) {
      if (!button->isHidden()) (Enabled(button) ? enabled : disabled).insert(button);
    }
    // Fewer than four enabled buttons would make the round too short to mean anything.
    QVERIFY(enabled.size() >= 4);
    std::set<QWidget*> visited;
    QWidget* first = nullptr;
    // At most 64 presses: a focus chain that never comes back to its first button ends the loop
    // instead of running on.
    for (int i = 0; i < 64; ++i) {
      // Tab goes to the focused widget, or to the dialog itself before anything has the focus.
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog, Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      QVERIFY2(now != nullptr, "Tab gives a button the focus");
      // The round ends when the focus returns to the first button it reached.
      if (now == first) break;
      if (first == nullptr) first = now;
      // insert reports false for a button already in the set, which means it was reached twice in
      // one round.
      QVERIFY2(visited.insert(now).second, qPrintable(Describe(now) + " twice in one round"));
      QVERIFY2(enabled.count(now) == 1, qPrintable(Describe(now) + " is no enabled button"));
      // The mark: the focus colour on this button, on no other.
      QCOMPARE(now->hasFocus(), true);
      const QImage shot = now->grab().toImage();
      int marked = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) marked += shot.pixel(x, y) == CSkinButtonBase::FocusColor().rgb();
      QVERIFY2(marked > 20, qPrintable(Describe(now) + " shows no focus mark"));
    }
    // Every enabled button was reached; together with the per-press check, nothing else was.
    QCOMPARE(visited, enabled);
  }

  // The space bar presses the button that has the focus, as a click does.
  void spaceBarPressesTheFocusedButton() {
    // The full configuration shows the card power button and the finger rows, which the test
    // presses and checks.
    ConfigRecord c = FullConfig();
    Prepare(c);
    CDactylStationDlg dialog;
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Tabs until the card power button has the focus, starting from the dialog if nothing has it
    // yet.
    while (QApplication::focusWidget() != dialog.CardPowerButton()) {
      QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog, Qt::Key_Tab);
    }
    // While the space bar is held the button shows pressed, and the action has not run yet.
    QTest::keyPress(dialog.CardPowerButton(), Qt::Key_Space);
    QVERIFY(dialog.CardPowerButton()->IsPressed());
    // The release triggers the press, as a mouse click does: the card turns on and the row 2
    // enroll button is enabled.
    QTest::keyRelease(dialog.CardPowerButton(), Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.CardPowerButton()->Caption(), Text(TXT_TURN_OFF));
    QVERIFY(Enabled(dialog.EnrollButton(2)));
    // keyClick presses and releases at once, so the second press turns the card off again.
    QTest::keyClick(dialog.CardPowerButton(), Qt::Key_Space);
    QCoreApplication::processEvents();
    QCOMPARE(dialog.CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    QVERIFY(!Enabled(dialog.EnrollButton(2)));
  }

  // The window menu's entry of the about box, on the title strip.
  void aboutEntryReadsString101() {
    // The title strip's menu is all this test reads, so no reader or library set-up is needed
    // beyond the configuration.
    Prepare(FullConfig());
    CDactylStationDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList entries;
    // The zero-delay timer runs on the next pass of the event loop; if a popup menu is active
    // then, it records the menu's entries (without separators) and closes it.
    QTimer::singleShot(0, [&entries] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions()) {
          if (!action->isSeparator()) entries << action->text();
        }
        menu->close();
      }
    });
    // A mouse context event at point (40,10) of the title strip, carrying the matching global
    // position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(40, 10), dialog.TitleStrip()->mapToGlobal(QPoint(40, 10)));
    QCoreApplication::sendEvent(dialog.TitleStrip(), &event);
    // Exactly one entry is expected, with this text.
    QCOMPARE(entries, QStringList{QStringLiteral("關於 DactylStation(&A)...")});
  }

 private:
  // Writes the window's picture into a fixed folder, one file per data row; the result of the save
  // is not checked.
  static void ui_test_save(CDactylStationDlg& dialog) {
    QDir().mkpath(QStringLiteral("/tmp/station_ui/layouts"));
    QString name = QString::fromLatin1(QTest::currentDataTag());
    // Each run of characters other than letters and digits becomes one '_': "no Verify, no Remove,
    // English" gives "no_Verify_no_Remove_English".
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    dialog.grab().save(QStringLiteral("/tmp/station_ui/layouts/") + name + QStringLiteral(".png"));
  }
};

// Builds main() for the test class.
QTEST_MAIN(StationLayoutTest)
#include "test_station_layout.moc"
