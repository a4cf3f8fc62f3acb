// The main window as the operator sees it: the layout the configuration
// gives, the device state on the buttons and the status line, and the
// solution-4 flows against the real library and the virtual reader.
// The simulator first: its card state has a member named like a Qt keyword.
#include "simulator/server/virtual_reader.h"
#include "simulator/card/state_file.h"

namespace {
// A card whose finger 1 holds `count` samples (any bytes: the window reads
// only how many there are). Here, before Qt's headers turn `slots` into a keyword.
dactyl::sim::StoredState CardWithSamplesOfFinger1(int count) {
  // Sample slot 0 is finger 1; each sample is three bytes, and its first byte i + 1 makes each
  // sample differ from the others.
  dactyl::sim::StoredState stored;
  // A count of 0 leaves the slot empty; a count of 3 gives samples whose first bytes are 1, 2 and
  // 3.
  for (int i = 0; i < count; ++i) stored.slots[0].push_back({static_cast<std::uint8_t>(i + 1), 2, 3});
  return stored;
}
}  // namespace

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QtTest>

#include "station/app/about_dialog.h"
#include "station/core/bitmap_file.h"
#include "station/core/device_state.h"
#include "station/flows/identification_image.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/window_button.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/frame_view.h"
#include "scapis_test_control.h"
#include "station_test_support.h"

using namespace dactyl::station;
using namespace station_test;

namespace {
// Pressed in the continuous verify to give the one mismatch against the finger enrolled in row 1.
constexpr std::uint32_t kOtherFinger = 3;
// Colours the status messages are expected in, passed to Shown alongside each text.
const QRgb kRed = qRgb(255, 20, 20);
const QRgb kBlue = qRgb(27, 27, 186);
}  // namespace

// Each test builds its own window from a configuration it writes, with the library either loaded
// or not, and with a virtual reader when it needs one.
class StationMainTest : public QObject, public StationFixture {
  Q_OBJECT

 private slots:
  // Points the station at temporary folders once, for every test in the run.
  void initTestCase() { UseTemporaryFolders(); }

  // Drops the reader after each test, so the next test starts with no reader or with one it plugs
  // itself.
  void cleanup() { m_reader.reset(); }

  // ---- The layout --------------------------------------------------------

  void layoutRules_data() {
    // Row 1's E, V and R switches, Delete All, the image viewer and the number of finger rows.
    QTest::addColumn<int>("E");
    QTest::addColumn<int>("V");
    QTest::addColumn<int>("R");
    QTest::addColumn<int>("D");
    QTest::addColumn<int>("viewer");
    QTest::addColumn<int>("rows");
    // Shown columns of row 1 (enroll verify remove), Delete All, image view,
    // the window's width, and the left and width of the row-1 buttons that show.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<QRect>("enroll1");
    QTest::addColumn<QRect>("verify1");
    QTest::addColumn<QRect>("remove1");
    // Row 1's enroll, verify and remove rectangles when all three show, in dialog units turned
    // into pixels.
    const QRect e = CDactylStationDlg::DialogUnitsToPixels(41, 50, 40, 20);
    const QRect v = CDactylStationDlg::DialogUnitsToPixels(82, 50, 84, 20);
    const QRect r = CDactylStationDlg::DialogUnitsToPixels(167, 50, 78, 20);
    // One past the remove button's right edge: the far edge of the span the three buttons share.
    const int removeRight = r.left() + r.width();
    // When only enroll and remove show, each takes half of the span from enroll's left to
    // removeRight; for example, a left of 50 and a removeRight of 350 give two buttons 150 wide,
    // with remove starting at 200.
    const int half = (removeRight - e.left()) / 2;
    // The window's width expected when the viewer is off: the pixel left of dialog-unit x 359.
    const int narrow = CDactylStationDlg::DialogUnitsToPixels(359, 50, 104, 103).left();
    // "shown" lists, in order, enroll 1, verify 1, remove 1, Delete All and the viewer; here
    // Remove and Delete All both show.
    QTest::newRow("all on") << 1 << 1 << 1 << 1 << 1 << 5 << "11111" << 820 << e << v << r;
    // With Remove and Delete All off, only enroll, verify and the viewer remain.
    QTest::newRow("all on, no remove or delete all") << 1 << 1 << 0 << 0 << 1 << 5 << "11001" << 820 << e << v << r;
    QTest::newRow("enroll only, halves") << 1 << 0 << 1 << 1 << 1 << 5 << "10101" << 820
                                         << QRect(e.left(), e.top(), half, e.height()) << v
                                         << QRect(removeRight - half, r.top(), half, r.height());
    // With only remove left in row 1, it stretches from enroll's left edge to its own right edge.
    QTest::newRow("remove only, stretched") << 0 << 0 << 1 << 1 << 1 << 5 << "00111" << 820 << e << v
                                            << QRect(e.left(), r.top(), removeRight - e.left(), r.height());
    // With only verify and remove, verify stretches over enroll's place while remove keeps its own
    // rectangle.
    QTest::newRow("verify only, stretched")
        << 0 << 1 << 1 << 1 << 1 << 5 << "01101" << 820 << e
        << QRect(e.left(), v.top(), v.left() + v.width() - e.left(), v.height()) << r;
    // Without the viewer the window narrows, and Delete All still shows.
    QTest::newRow("verify only, no viewer: delete all kept")
        << 0 << 1 << 1 << 1 << 0 << 5 << "01110" << narrow << e
        << QRect(e.left(), v.top(), v.left() + v.width() - e.left(), v.height()) << r;
    // With no rows, none of the row 1 buttons shows.
    QTest::newRow("no rows") << 1 << 1 << 1 << 1 << 1 << 0 << "00011" << 820 << e << v << r;
    // Seven rows show like five: only rows 1-5 are checked, and all of them show.
    QTest::newRow("seven rows") << 1 << 1 << 1 << 1 << 1 << 7 << "11111" << 820 << e << v << r;
  }
  void layoutRules() {
    QFETCH(int, E);
    QFETCH(int, V);
    QFETCH(int, R);
    QFETCH(int, D);
    QFETCH(int, viewer);
    QFETCH(int, rows);
    QFETCH(QString, shown);
    QFETCH(int, windowWidth);
    QFETCH(QRect, enroll1);
    QFETCH(QRect, verify1);
    QFETCH(QRect, remove1);
    ConfigRecord c = FullConfig();
    c.ENROLL_ENABLE = E;
    c.VERIFY_ENABLE = V;
    c.REMOVE_ENABLE = R;
    c.DELETE_ALL_ENABLE = D;
    c.IMAGE_VIEWER_ENABLE = viewer;
    c.ENROLL_FINGER_NUMBER = rows;
    WriteConfig(c);
    // No library is loaded: these tests read only the layout.
    UseLibrary(false);
    CDactylStationDlg dialog;
    // The order of these controls matches the order of the characters in "shown".
    const QWidget* controls[5] = {dialog.EnrollButton(1), dialog.VerifyButton(1), dialog.RemoveButton(1),
                                  dialog.DeleteAllButton(), dialog.ImageView()};
    QString got;
    // The dialog is never shown; isHidden still tells the controls hidden by the layout from the
    // rest.
    for (const QWidget* w : controls) got += w->isHidden() ? QChar('0') : QChar('1');
    QCOMPARE(got, shown);
    QCOMPARE(dialog.width(), windowWidth);
    // In the wide window the close button ends where its dialog-unit rectangle ends; in the narrow
    // one it ends at the window's right edge.
    const int closeRight =
        windowWidth == 820 ? CDactylStationDlg::DialogUnitsToPixels(450, 4, 15, 15).right() + 1 : windowWidth;
    QCOMPARE(dialog.CloseButton()->geometry().right() + 1, closeRight);
    // Only the row 1 buttons that show are compared with the expected rectangles.
    if (!dialog.EnrollButton(1)->isHidden()) QCOMPARE(dialog.EnrollButton(1)->geometry(), enroll1);
    if (!dialog.VerifyButton(1)->isHidden()) QCOMPARE(dialog.VerifyButton(1)->geometry(), verify1);
    if (!dialog.RemoveButton(1)->isHidden()) QCOMPARE(dialog.RemoveButton(1)->geometry(), remove1);
    for (int row = 1; row <= 5; ++row) {
      // A row's bar and label show only up to the configured number of rows.
      QCOMPARE(dialog.ProgressBar(row)->isHidden(), row > rows);
      QCOMPARE(dialog.FingerLabel(row)->isHidden(), row > rows);
    }
    // The Continue Image button stays hidden in each of these layouts.
    QVERIFY(dialog.ContinueImageButton()->isHidden());
  }

  void captureOnlyLayout() {
    ConfigRecord c = FullConfig();
    c.CAPTURE_IMAGE_ONLY_ENABLE = 1;
    WriteConfig(c);
    UseLibrary(false);
    CDactylStationDlg dialog;
    // The capture-only window is 410 px wide and shows four buttons side by side.
    QCOMPARE(dialog.width(), 410);
    QList<QWidget*> visible;
    for (QWidget* w : dialog.findChildren<CFlat_Silver_Button*>()) {
      if (!w->isHidden()) visible.append(w);
    }
    QCOMPARE(visible.size(), 4);
    QVERIFY(!dialog.ImageView()->isHidden());
    QVERIFY(dialog.StatusLine()->isHidden());
    QCOMPARE(dialog.ContinueImageButton()->geometry().left(), 0);
    // The buttons take quarters of the width: 410 / 4 = 102, so the Setting button starts at 306,
    // the fourth quarter.
    QCOMPARE(dialog.SettingButton()->geometry().left(), 3 * (410 / 4));
    // The buttons end where the dialog-unit strip that starts at y 199 begins.
    QCOMPARE(dialog.SettingButton()->geometry().bottom() + 1,
             CDactylStationDlg::DialogUnitsToPixels(0, 199, 469, 14).top());
    // The image view keeps a 10 px margin on each side: 410 - 20 = 390 px wide.
    QCOMPARE(dialog.ImageView()->geometry().left(), 10);
    QCOMPARE(dialog.ImageView()->geometry().width(), 410 - 20);
  }

  // ---- Device state -------------------------------------------------------

  // The same status for a missing reader and a missing library; the reason
  // tells them apart.
  void noReaderAtStart_data() {
    QTest::addColumn<bool>("library");
    QTest::newRow("library loaded, no reader") << true;
    QTest::newRow("no library") << false;
  }
  // Without a reader the status line reads the same whether or not the library loaded; only the
  // load report tells the two cases apart.
  void noReaderAtStart() {
    QFETCH(bool, library);
    WriteConfig(FullConfig());
    UseLibrary(library);
    CDactylStationDlg dialog;
    // Lets the dialog's queued start-up work run before the status is read.
    QCoreApplication::processEvents();
    QCOMPARE(dialog.StatusLine()->Text(), Text(TXT_DEVICE_MISSING));
    const LibraryLoadReport& load = dialog.LibraryLoad();
    if (library) {
      // A good load leaves nothing to describe, and its last attempt has no reason attached.
      QCOMPARE(int(load.loaded), int(kDactylLinkLoaded));
      QVERIFY(load.Describe().empty());
      QVERIFY(load.dactylLink.back().reason.empty());
    } else {
      QCOMPARE(int(load.loaded), 0);
      // A failed load names the library file's full path in the empty library folder.
      QVERIFY2(QString::fromStdString(load.Describe())
                   .contains(QDir(m_noLibraries.path()).filePath(QString::fromStdString(DactylLinkFileName()))),
               load.Describe().c_str());
    }
    // With no device nothing can start: power stays off and disabled, and so do the finger and
    // image buttons.
    QCOMPARE(dialog.CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    QVERIFY(!Enabled(dialog.CardPowerButton()));
    QVERIFY(!Enabled(dialog.EnrollButton(1)));
    QVERIFY(!Enabled(dialog.ContinueImageButton()));
  }

  void readerReadyAndCardPower() {
    // The reader is plugged before the window is built, so the window finds it at start-up.
    PlugReader(false);
    WriteConfig(FullConfig());
    UseLibrary(true);
    CDactylStationDlg dialog;
    QCoreApplication::processEvents();
    QCOMPARE(dialog.StatusLine()->Text(), Text(TXT_DEVICE_READY));
    QVERIFY(Enabled(dialog.CardPowerButton()));
    QVERIFY(!Enabled(dialog.EnrollButton(1)));
    Click(dialog.CardPowerButton());
    QCoreApplication::processEvents();
    QCOMPARE(dialog.CardPowerButton()->Caption(), Text(TXT_TURN_OFF));
    // Power on with nothing enrolled: every row can enroll, but no row can verify or remove yet.
    for (int row = 1; row <= 5; ++row) {
      QVERIFY(Enabled(dialog.EnrollButton(row)));
      QVERIFY(!Enabled(dialog.VerifyButton(row)));
      QVERIFY(!Enabled(dialog.RemoveButton(row)));
    }
    // Identify and Cancel are enabled while the card is on, and Delete All stays disabled with
    // nothing enrolled.
    QVERIFY(Enabled(dialog.IdentifyButton()) && Enabled(dialog.CancelButton()));
    QVERIFY(!Enabled(dialog.DeleteAllButton()));
    // Turning the card off locks the finger buttons and Identify again; Cancel stays enabled.
    Click(dialog.CardPowerButton());
    QCoreApplication::processEvents();
    QCOMPARE(dialog.CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    QVERIFY(!Enabled(dialog.EnrollButton(1)) && !Enabled(dialog.IdentifyButton()));
    QVERIFY(Enabled(dialog.CancelButton()));
  }

  void unplugWhilePowered() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    QCOMPARE(dialog->CardPowerButton()->Caption(), Text(TXT_TURN_OFF));
    // Unplugs the reader while the card is on, to see the window fall back to its no-device state.
    m_reader->unplug();
    // The folder watch sees the reader go (a burst becomes one notification).
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING), 20000);
    // Lets the button updates that follow the status change run before they are checked.
    QCoreApplication::processEvents();
    QCOMPARE(dialog->CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    QVERIFY(!Enabled(dialog->CardPowerButton()));
    for (int row = 1; row <= 5; ++row) {
      QVERIFY(!Enabled(dialog->EnrollButton(row)));
      QVERIFY(!Enabled(dialog->VerifyButton(row)));
      QVERIFY(!Enabled(dialog->RemoveButton(row)));
    }
    QVERIFY(!Enabled(dialog->ContinueImageButton()));
  }

  // ---- Flows (workers) ---------------------------------------------------

  void enrollEightStepsThenIdentifyVerifyAndRemove() {
    PlugReader(true);
    auto dialog = PoweredWindow();
    // Enroll leaves row 1 at 8 steps, so the row now allows verify and remove, and no longer
    // enroll.
    Enroll(*dialog, 1);
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 8);
    QVERIFY(!Enabled(dialog->EnrollButton(1)));
    QVERIFY(Enabled(dialog->VerifyButton(1)));
    QVERIFY(Enabled(dialog->RemoveButton(1)));
    int width = 0;
    int height = 0;
    std::vector<unsigned char> shown;
    // The last enrolled image stays in the view at the sensor's 160x160 size.
    QVERIFY(dialog->ImageView()->CopyImage(width, height, shown));
    QCOMPARE(QSize(width, height), QSize(160, 160));

    // Identify: the enrolled finger is finger 1.
    m_reader->set_auto_press(std::nullopt);
    Click(dialog->IdentifyButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_FINGER_1_MATCHED), kFlowWaitMs);
    // Each flow must end before the next button is clicked.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);

    // Verify row 1 once.
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->VerifyButton(1)), kFlowWaitMs);
    Click(dialog->VerifyButton(1));
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_MATCHED), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);

    // Remove row 1: the bar shows 0 and the row can be enrolled again.
    QCoreApplication::processEvents();
    Click(dialog->RemoveButton(1));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(1)->Pos(), 0, kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->EnrollButton(1)), kFlowWaitMs);
    QVERIFY(!Enabled(dialog->VerifyButton(1)));
    QVERIFY(!Enabled(dialog->RemoveButton(1)));
  }

  void enrollResumesFromThreeSteps() {
    // The card kept three samples of row 1 from a run that was cut off.
    QTemporaryDir cardFolder;
    // A card state file in a temporary folder, which the reader loads when it is plugged.
    const std::filesystem::path cardFile = cardFolder.filePath(QStringLiteral("card.state")).toStdString();
    std::string error;
    QVERIFY2(dactyl::sim::save_state_file(cardFile, CardWithSamplesOfFinger1(3), &error), error.c_str());
    PlugReader(true, ReaderSetup{cardFile});
    auto dialog = PoweredWindow();
    // The window reads the three kept samples at power-on and shows them on row 1's bar.
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 3);
    QVERIFY(Enabled(dialog->EnrollButton(1)));
    QVERIFY(!Enabled(dialog->VerifyButton(1)));
    Enroll(*dialog, 1);
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 8);
    // Five more presses, not eight: the run went on from the fourth step.
    QCOMPARE(m_reader->card().snapshot().templates[0], 8);
    QVERIFY(Enabled(dialog->VerifyButton(1)));
  }

  void fakeFingerIsNotCounted() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    // Records each message the status line shows from here on, so the test can read the whole
    // sequence afterwards.
    StatusRecorder status(dialog->StatusLine());
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    int width = 0;
    int height = 0;
    std::vector<unsigned char> before;
    // The image before the fake press, taken to show that the fake press changes nothing.
    QVERIFY(dialog->ImageView()->CopyImage(width, height, before));  // the sensor's size, black
    m_reader->press_fake();
    // The fake press asks to lift the finger and the same step waits again.
    QTRY_COMPARE_WITH_TIMEOUT(status.WithoutPrompts(), QStringList{Shown(Text(TXT_LIFT_FINGER), 0, kRed)}, kFlowWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 0);
    std::vector<unsigned char> after;
    QVERIFY(dialog->ImageView()->CopyImage(width, height, after));
    // The image is the same as before the fake press.
    QVERIFY(after == before);  // the fake press is not shown
    // The finger is lifted and automatic presses resume, so the enrolment runs to its end.
    m_reader->lift();
    m_reader->set_auto_press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_ENROLL_DONE), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 8);
    // The card holds eight samples, so the fake press added none.
    QCOMPARE(m_reader->card().snapshot().templates[0], 8);
  }

  void continuousVerifyCountsMatchesAndMismatches() {
    PlugReader(true);
    ConfigRecord c = FullConfig();
    // Continuous verify repeats the check until Cancel ends it.
    c.CONTINUE_VERIFY = 1;
    auto dialog = PoweredWindow(c);
    Enroll(*dialog, 1);
    m_reader->set_auto_press(std::nullopt);
    StatusRecorder status(dialog->StatusLine());
    Click(dialog->VerifyButton(1));
    // Three presses of the enrolled finger, then one of another finger.
    for (const std::uint32_t finger : {kFinger, kFinger, kFinger, kOtherFinger}) {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
      const qsizetype before = status.WithoutPrompts().size();
      m_reader->press(finger);
      QTRY_COMPARE_WITH_TIMEOUT(status.WithoutPrompts().size(), before + 1, kFlowWaitMs);
      m_reader->lift();
    }
    // The run is back at its prompt; only Cancel ends it.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCoreApplication::processEvents();
    // Three matches are counted up one by one, then one mismatch, then a closing line with both
    // totals.
    QCOMPARE(
        status.WithoutPrompts(),
        QStringList({Shown(QStringLiteral("Matched : 1"), 0, kBlue), Shown(QStringLiteral("Matched : 2"), 0, kBlue),
                     Shown(QStringLiteral("Matched : 3"), 0, kBlue), Shown(QStringLiteral("Unmatched : 1"), 1, kRed),
                     Shown(QStringLiteral("Verify process terminated(match : 3, unmatch 1)"), 1, kRed)}));
    QVERIFY(Enabled(dialog->VerifyButton(1)));
  }

  // Nothing is enrolled, so the identification finds no match.
  void identifyWithoutMatch() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    Click(dialog->IdentifyButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_NO_MATCH), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
  }

  void cancelMidEnrollDeletesTheSlot() {
    PlugReader(true);
    auto dialog = PoweredWindow();
    Click(dialog->EnrollButton(2));
    // The enrolment is left to run until row 2 shows at least three steps.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ProgressBar(2)->Pos() >= 3, kFlowWaitMs);
    m_reader->set_auto_press(std::nullopt);  // the next step waits for a finger
    // Still mid-run: the bar is below the eight steps of a full enrolment.
    QVERIFY(dialog->ProgressBar(2)->Pos() < 8);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    // While a flow runs, other rows cannot start one.
    QVERIFY(!Enabled(dialog->EnrollButton(1)));  // locked while the flow runs
    Click(dialog->CancelButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("Enrollment terminated"), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    // Cancelling mid-run leaves row 2 at 0, with enroll enabled and remove disabled, as if it had
    // never been enrolled.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(2)->Pos(), 0, kFlowWaitMs);
    QVERIFY(Enabled(dialog->EnrollButton(2)));
    QVERIFY(!Enabled(dialog->RemoveButton(2)));
  }

  void deleteAllWithDactylLink() {
    PlugReader(true);
    auto dialog = PoweredWindow();
    // One enrolled row is what enables Delete All.
    Enroll(*dialog, 1);
    QVERIFY(Enabled(dialog->DeleteAllButton()));
    Click(dialog->DeleteAllButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("All enrolled finger are deleted"),
                              kFlowWaitMs);
    // After Delete All, row 1 is back at 0 and can be enrolled again.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(1)->Pos(), 0, kFlowWaitMs);
    QVERIFY(Enabled(dialog->EnrollButton(1)));
    QVERIFY(!Enabled(dialog->VerifyButton(1)));
  }

  void closingWhileAFlowRunsCancelsIt() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    Click(dialog->IdentifyButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    QVERIFY(dialog->FlowRunning());
    // accept closes the window while the identification still waits for a finger.
    dialog->accept();
    QVERIFY(!dialog->isVisible());
    // Closing cancelled the identification, whether or not it ended within
    // the window's short wait: it ends with its cancel text. No finger comes,
    // so nothing else could end it.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    // The status line reads the identification's cancel text.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("identify process terminated"), kFlowWaitMs);
  }

  void liveImageAndSave() {
    PlugReader(true);
    WriteConfig(FullConfig());
    UseLibrary(true);
    // No card power click: the image buttons work with the reader alone.
    CDactylStationDlg dialog;
    QCoreApplication::processEvents();
    QVERIFY(Enabled(dialog.ContinueImageButton()));
    QCOMPARE(dialog.ContinueImageButton()->Caption(), QStringLiteral("Continue Image"));
    // While images stream, the caption reads Stop, and Single Image and Save are disabled.
    Click(dialog.ContinueImageButton());
    QCOMPARE(dialog.ContinueImageButton()->Caption(), QStringLiteral("Stop"));
    QVERIFY(!Enabled(dialog.SingleImageButton()));
    QVERIFY(!Enabled(dialog.SaveImageButton()));
    // At least three live frames arrive before the stream is stopped.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LiveFrames() >= 3, kFlowWaitMs);
    Click(dialog.ContinueImageButton());
    QCOMPARE(dialog.ContinueImageButton()->Caption(), QStringLiteral("Continue image"));
    QVERIFY(Enabled(dialog.SingleImageButton()));
    QVERIFY(Enabled(dialog.SaveImageButton()));
    QCoreApplication::processEvents();
    int width = 0;
    int height = 0;
    std::vector<unsigned char> shown;
    QVERIFY(dialog.ImageView()->CopyImage(width, height, shown));
    QCOMPARE(QSize(width, height), QSize(160, 160));

    // Save writes one bitmap into the station folder; its name is fourteen digits and ".bmp".
    Click(dialog.SaveImageButton());
    const QStringList saved = QDir(QString::fromStdString(StationFolder())).entryList({QStringLiteral("*.bmp")});
    QCOMPARE(saved.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{14}\\.bmp$")).match(saved.first()).hasMatch());
    // The file is bigger than the 160 * 160 = 25600 bytes of the pixels alone, so more than the
    // raw pixels was written.
    QVERIFY(QFileInfo(QDir(QString::fromStdString(StationFolder())).filePath(saved.first())).size() > 160 * 160);
  }

  // ---- Solution 1 ------------------------------------------------------------

  std::unique_ptr<CDactylStationDlg> Solution1Window(bool continuousVerify = false) {
    // Solution 1 with continuous verify on or off, the card already powered.
    ConfigRecord c = FullConfig();
    c.SOLUTION_SEL = 1;
    c.CONTINUE_VERIFY = continuousVerify ? 1 : 0;
    return PoweredWindow(c);
  }

  void solution1EnrollThenIdentify() {
    PlugReader(true);
    auto dialog = Solution1Window();
    // Automatic presses are still on, so the identification that follows needs no explicit press.
    Enroll(*dialog, 1);
    QCOMPARE(dialog->ProgressBar(1)->Pos(), 8);
    Click(dialog->IdentifyButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_FINGER_1_MATCHED), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
  }

  void solution1CancelEndsTheWaitForADroppedFile() {
    PlugReader(false);
    auto dialog = Solution1Window();
    // A reference into the window's state, so the test can read it after the flow.
    DroppedImages& dropped = dialog->State().m_signals.droppedImages;
    // Files were dropped and then used up: the list is empty again.
    dropped.Replace({"/used.bmp"});
    dropped.Clear();  // files were dropped and used up
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    Click(dialog->CancelButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("Enrollment terminated"), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    // Cancelling the enrolment leaves the list of dropped files out of use.
    QVERIFY(!dropped.InUse());
  }

  // Two files dropped on the window: each is used up by one cycle of a
  // continuous verify, in order, and the run ends when none is left.
  void solution1ContinuousVerifyUsesUpDroppedFiles() {
    PlugReader(true);
    auto dialog = Solution1Window(true);
    Enroll(*dialog, 1);
    m_reader->set_auto_press(std::nullopt);
    int width = 0;
    int height = 0;
    std::vector<unsigned char> enrolled;
    QVERIFY(dialog->ImageView()->CopyImage(width, height, enrolled));
    QTemporaryDir drop;
    // One file holds the enrolled image and should match; the other is all white at the same size.
    const QString matching = drop.filePath(QStringLiteral("matching.bmp"));
    const QString blank = drop.filePath(QStringLiteral("blank.bmp"));
    QVERIFY(SaveBitmap(enrolled.data(), width, height, matching.toStdString()));
    // Every byte is 0xFF, the same number of bytes as the enrolled image.
    const std::vector<unsigned char> white(enrolled.size(), 0xFF);
    QVERIFY(SaveBitmap(white.data(), width, height, blank.toStdString()));

    QMimeData files;
    // The files are listed in the order the verify is expected to use them.
    files.setUrls({QUrl::fromLocalFile(matching), QUrl::fromLocalFile(blank)});
    QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Straight to the window: the application routes drops only to the
    // target of a drag that the platform started.
    static_cast<QObject*>(dialog.get())->event(&dropped);
    DroppedImages& droppedFiles = dialog->State().m_signals.droppedImages;
    // The window keeps both paths in the order they were dropped and marks them in use.
    QCOMPARE(droppedFiles.Paths(), std::vector<std::string>({matching.toStdString(), blank.toStdString()}));
    QVERIFY(droppedFiles.InUse());

    StatusRecorder status(dialog->StatusLine());
    Click(dialog->VerifyButton(1));
    // One cycle per file: the matching file first, then the blank one.
    QTRY_COMPARE_WITH_TIMEOUT(status.WithoutPrompts(),
                              QStringList({Shown(Text(TXT_MATCHED), 0, kRed), Shown(Text(TXT_UNMATCHED), 1, kRed)}),
                              kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    // Both files are used up, so the run has ended and the list is out of use.
    QVERIFY(droppedFiles.Paths().empty());
    QVERIFY(!droppedFiles.InUse());
    std::vector<unsigned char> last;
    QVERIFY(dialog->ImageView()->CopyImage(width, height, last));
    // A file that matched is shown; an unmatched one is not.
    QVERIFY(last == enrolled);
  }

  // ---- Solution 3: the SCAPIs library (its stand-in) ----------------------

  std::unique_ptr<CDactylStationDlg> ScapisWindow(const ScapisStandInControl& scapis) {
    // Solution 3 with the library folder set to SCAPIS_STANDIN_DIR; the window is built, settles,
    // and has its card powered.
    ConfigRecord c = FullConfig();
    c.SOLUTION_SEL = 3;
    WriteConfig(c);
    CDactylStationDlg::SetDeviceLibraryLocations(
        DeviceLibraryLocations{SCAPIS_STANDIN_DIR, DactylLinkFileName(), ScapisFileName(), false});
    Q_UNUSED(scapis);
    auto dialog = std::make_unique<CDactylStationDlg>();
    QCoreApplication::processEvents();
    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    return dialog;
  }

  void scapisIdentifyAndVerify_data() {
    QTest::addColumn<bool>("identify");
    QTest::addColumn<int>("searchResult");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("expected");
    // A search result of 0 with page 4 reads as finger 4; result 9 reads as no match. Verifying
    // row 1 matches with page 1 and not with page 5.
    QTest::newRow("identify, page 4") << true << 0 << 4 << "Finger (4) is matched";
    QTest::newRow("identify, not found") << true << 9 << 4 << Text(TXT_NO_MATCH);
    QTest::newRow("verify row 1, page 1") << false << 0 << 1 << Text(TXT_MATCHED);
    QTest::newRow("verify row 1, page 5") << false << 0 << 5 << Text(TXT_UNMATCHED);
  }
  void scapisIdentifyAndVerify() {
    QFETCH(bool, identify);
    QFETCH(int, searchResult);
    QFETCH(int, page);
    QFETCH(QString, expected);
    ScapisStandInControl scapis(QStringLiteral(SCAPIS_STANDIN_PATH));
    QVERIFY(scapis.isValid());
    // Each test starts from reset: one template, with finger 1 at 8 enrolled samples.
    scapis.reset();
    scapis.setTemplateCount(1);
    scapis.setEnrollCount(1, 8);
    scapis.setSearchPage(page);
    scapis.setResult("PSSearch", searchResult);
    auto dialog = ScapisWindow(scapis);
    QCOMPARE(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY));
    // Only row 1 is enabled with this library; rows 2-5 stay locked.
    QVERIFY(!Enabled(dialog->EnrollButton(2)));  // rows 2-5 stay locked with SCAPIs
    // The cast gives both branches of ?: the common type CSkinButtonBase*.
    Click(identify ? static_cast<CSkinButtonBase*>(dialog->IdentifyButton()) : dialog->VerifyButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), expected, kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
  }

  void scapisEnrollEightSteps() {
    ScapisStandInControl scapis(QStringLiteral(SCAPIS_STANDIN_PATH));
    scapis.reset();
    // Each image is followed by the finger lifted (2), eight times.
    scapis.queueResults("PSGetImage", {0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0});
    auto dialog = ScapisWindow(scapis);
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_ENROLL_DONE), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(1)->Pos(), 8, kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->VerifyButton(1)), kFlowWaitMs);
    QVERIFY(!Enabled(dialog->EnrollButton(1)));
  }

  void scapisCancelEnroll() {
    ScapisStandInControl scapis(QStringLiteral(SCAPIS_STANDIN_PATH));
    scapis.reset();
    // Every image call reports no finger, so the enrolment waits until Cancel.
    scapis.setResult("PSGetImage", 2);  // no finger comes
    auto dialog = ScapisWindow(scapis);
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    Click(dialog->CancelButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("Enrollment terminated"), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->EnrollButton(1)), kFlowWaitMs);
  }

  void scapisDeleteAll_data() {
    QTest::addColumn<int>("emptyResult");
    QTest::addColumn<QString>("expected");
    // PSEmpty's result picks the message: 0 reads as deleted, 1 as failed.
    QTest::newRow("deleted") << 0 << "All enrolled finger are deleted";
    QTest::newRow("failed") << 1 << "Fail to delete enrolled finger";
  }
  void scapisDeleteAll() {
    QFETCH(int, emptyResult);
    QFETCH(QString, expected);
    ScapisStandInControl scapis(QStringLiteral(SCAPIS_STANDIN_PATH));
    scapis.reset();
    // One enrolled finger enables Delete All.
    scapis.setEnrollCount(1, 8);
    scapis.setResult("PSEmpty", emptyResult);
    auto dialog = ScapisWindow(scapis);
    QVERIFY(Enabled(dialog->DeleteAllButton()));
    Click(dialog->DeleteAllButton());
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), expected, kFlowWaitMs);
  }

  void outOfRangeMatchShowsNoMatch() {
    WriteConfig(FullConfig());
    UseLibrary(false);
    CDactylStationDlg dialog;
    // 4 is read as finger 4; 0 and 6 both read as no match.
    QCOMPARE(QString::fromStdString(MatchedFingerText(dialog.Controller(), 4)), Text(TXT_FINGER_4_MATCHED));
    QCOMPARE(QString::fromStdString(MatchedFingerText(dialog.Controller(), 0)), Text(TXT_NO_MATCH));
    QCOMPARE(QString::fromStdString(MatchedFingerText(dialog.Controller(), 6)), Text(TXT_NO_MATCH));
  }

  void windowMenuOpensTheAboutBox_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("opens");
    // 16 and 17 open the about box; 32 does not.
    QTest::newRow("16") << 16 << true;
    QTest::newRow("17") << 17 << true;
    QTest::newRow("32") << 32 << false;
  }
  void windowMenuOpensTheAboutBox() {
    QFETCH(int, command);
    QFETCH(bool, opens);
    WriteConfig(FullConfig());
    UseLibrary(false);
    CDactylStationDlg dialog;
    bool opened = false;
    // With the dialog as context, the timer runs from the about box's event loop if that box
    // opens; it records that the box opened and accepts it so the call returns.
    QTimer::singleShot(0, &dialog, [&opened] {
      if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
        opened = true;
        about->accept();
      }
    });
    // The command is sent straight to the dialog's handler.
    dialog.OnSystemCommand(command);
    QCoreApplication::processEvents();
    QCOMPARE(opened, opens);
  }

  // The window as the operator sees it, in both layouts and languages, idle
  // and mid-enrolment, and the about box. With STATION_SCREENSHOTS set the
  // pictures are written there (scripts/screenshots.sh).
  void screenshots_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("captureOnly");
    QTest::newRow("english") << int(UI_LANGUAGE_ENGLISH) << 0;
    QTest::newRow("japanese") << int(UI_LANGUAGE_JAPANESE) << 0;
    QTest::newRow("english, capture only") << int(UI_LANGUAGE_ENGLISH) << 1;
    QTest::newRow("japanese, capture only") << int(UI_LANGUAGE_JAPANESE) << 1;
  }
  void screenshots() {
    QFETCH(int, language);
    QFETCH(int, captureOnly);
    // With the variable unset, the folder is empty and no picture is written, but every check
    // still runs.
    const QString folder = qEnvironmentVariable("STATION_SCREENSHOTS");
    // For example, "main_ja_capture_only"; the English window without capture only is "main_en".
    const QString name = QStringLiteral("main_%1%2")
                             .arg(language == UI_LANGUAGE_JAPANESE ? "ja" : "en", captureOnly ? "_capture_only" : "");
    PlugReader(true);
    ConfigRecord c = FullConfig();
    c.UI_LANGUAGE = language;
    c.CAPTURE_IMAGE_ONLY_ENABLE = captureOnly;
    c.DELETE_ALL_ENABLE = 0;  // the settings dialog never keeps Remove and Delete All on together
    WriteConfig(c);
    UseLibrary(true);
    CDactylStationDlg dialog;
    // Waits for the ready text in the row's own language.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(),
                              QString::fromStdString(LoadUiText(language, TXT_DEVICE_READY)), kFlowWaitMs);
    // The light starts on its red cell and turns green at the animation's
    // first tick, so the picture shows a calm window only after one.
    QTest::qWait(3 * CAlarmIndicator::kAnimationPeriodMs);
    const QImage idle = dialog.grab().toImage();
    if (!folder.isEmpty()) idle.save(QDir(folder).filePath(name + QStringLiteral("_idle.png")));
    // The capture-only window takes one image, waits for it to arrive, saves its picture and stops
    // there.
    if (captureOnly) {
      Click(dialog.SingleImageButton());
      QTRY_VERIFY_WITH_TIMEOUT(dialog.ImagesInFlight() == 0, kFlowWaitMs);
      int width = 0;
      int height = 0;
      std::vector<unsigned char> shown;
      QVERIFY(dialog.ImageView()->CopyImage(width, height, shown));
      const QImage image = dialog.grab().toImage();
      if (!folder.isEmpty()) image.save(QDir(folder).filePath(name + QStringLiteral("_image.png")));
      return;
    }
    // Otherwise the card is powered and row 1 enrolls until three steps show; then presses stop so
    // that the window holds still on its prompt.
    Click(dialog.CardPowerButton());
    QCoreApplication::processEvents();
    Click(dialog.EnrollButton(1));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.ProgressBar(1)->Pos() >= 3, kFlowWaitMs);
    m_reader->set_auto_press(std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(),
                              QString::fromStdString(LoadUiText(language, TXT_PRESS_FINGER)), kFlowWaitMs);
    const QImage busy = dialog.grab().toImage();
    if (!folder.isEmpty()) busy.save(QDir(folder).filePath(name + QStringLiteral("_enrolling.png")));
    // Cancelling ends the enrolment before the window is destroyed.
    Click(dialog.CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.FlowRunning(), kFlowWaitMs);
    // The about box is grabbed once, in the English rows only; its title is compared with one
    // fixed string.
    if (language == UI_LANGUAGE_ENGLISH) {
      CAboutDlg about(&dialog);
      QCOMPARE(about.windowTitle(), QStringLiteral("關於 DactylStation"));
      if (!folder.isEmpty()) about.grab().save(QDir(folder).filePath(QStringLiteral("about.png")));
    }
  }
};

QTEST_MAIN(StationMainTest)
#include "test_station_main.moc"
