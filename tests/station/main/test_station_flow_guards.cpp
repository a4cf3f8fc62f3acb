// What keeps a flow the only one on the card and the window truthful about
// it: the card-power switch and a second click while a flow runs, a reader
// unplugged in the middle of a flow, enrolment steps above what the card
// keeps, a Cancel left over from an earlier flow, and the keys that end the
// dialog. Against the real library and the in-process virtual reader.
// The simulator first: its card state has a member named like a Qt keyword.
#include "simulator/server/virtual_reader.h"
#include "protocol/commands.h"

#include <QMimeData>
#include <QtTest>

#include <csignal>

#include "station/app/termination_signals.h"
#include "station/core/bitmap_file.h"
#include "station/core/tool_text.h"
#include "station/flows/flow_host.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/frame_view.h"
#include "scapis_test_control.h"
#include "station_test_support.h"

using namespace dactyl::station;
using namespace station_test;

namespace {
const QRgb kRed = qRgb(255, 20, 20);

// What the card holds in slot `finger` (1-5).
int Templates(dactyl::sim::VirtualReader& reader, int finger) {
  return reader.card().snapshot().templates[static_cast<std::size_t>(finger - 1)];
}
}  // namespace

class StationFlowGuardsTest : public QObject, public StationFixture {
  Q_OBJECT

 private:
  // Starts an enrolment of `row` and takes its first press; the run then
  // waits for the second.
  void EnrollOneStep(CDactylStationDlg& dialog, int row) {
    Click(dialog.EnrollButton(row));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog.ProgressBar(row)->Pos(), 1, kFlowWaitMs);
    m_reader->lift();
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    QCOMPARE(Templates(*m_reader, row), 1);
  }

  // Setting is locked too while a flow runs (`flowRuns`).
  static void VerifyFingerButtonsLocked(const CDactylStationDlg& dialog, bool flowRuns = true) {
    for (int row = 1; row <= 5; ++row) {
      QVERIFY2(!Enabled(dialog.EnrollButton(row)), qPrintable(QString::number(row)));
      QVERIFY2(!Enabled(dialog.VerifyButton(row)), qPrintable(QString::number(row)));
      QVERIFY2(!Enabled(dialog.RemoveButton(row)), qPrintable(QString::number(row)));
    }
    QVERIFY(!Enabled(dialog.IdentifyButton()));
    QVERIFY(!Enabled(dialog.DeleteAllButton()));
    QCOMPARE(Enabled(dialog.SettingButton()), !flowRuns);
  }

 private slots:
  void initTestCase() { UseTemporaryFolders(); }

  void cleanup() { m_reader.reset(); }

  // Off and on again in the middle of an enrolment: the switch unlocks no
  // button while the flow runs, and no second flow can start.
  void cardPowerWhileAFlowRunsUnlocksNothing() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);
    EnrollOneStep(*dialog, 3);

    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    QCOMPARE(dialog->CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    VerifyFingerButtonsLocked(*dialog);
    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    QCOMPARE(dialog->CardPowerButton()->Caption(), Text(TXT_TURN_OFF));
    VerifyFingerButtonsLocked(*dialog);
    QVERIFY(Enabled(dialog->CancelButton()));

    // A click that reached a row anyway starts nothing.
    Click(dialog->EnrollButton(2));
    dialog->BeginEnroll(2);
    dialog->BeginVerify(1);
    dialog->BeginIdentify();
    QVERIFY(dialog->FlowRunning());

    m_reader->set_auto_press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_ENROLL_DONE), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    // Every press went to row 3.
    QCOMPARE(dialog->ProgressBar(3)->Pos(), 8);
    QCOMPARE(dialog->ProgressBar(2)->Pos(), 0);
    QCOMPARE(Templates(*m_reader, 3), 8);
    QCOMPARE(Templates(*m_reader, 2), 0);
    // Unlocked once the flow has ended, by the counts.
    QVERIFY(Enabled(dialog->EnrollButton(2)));
    QVERIFY(!Enabled(dialog->EnrollButton(3)));
    QVERIFY(Enabled(dialog->VerifyButton(3)));
    QVERIFY(Enabled(dialog->SettingButton()));

    // Switched off while a flow runs: the buttons stay locked after it.
    m_reader->set_auto_press(std::nullopt);
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    Click(dialog->CardPowerButton());
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(dialog->StatusLine()->Text(), QStringLiteral("Enrollment terminated"));
    QCOMPARE(dialog->CardPowerButton()->Caption(), Text(TXT_TURN_ON));
    for (int row = 1; row <= 5; ++row) QVERIFY(!Enabled(dialog->EnrollButton(row)));
    QVERIFY(!Enabled(dialog->IdentifyButton()));
    QVERIFY(Enabled(dialog->SettingButton()));
    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    QVERIFY(Enabled(dialog->EnrollButton(1)));
  }

  // A reader unplugged (and plugged again) while a continuous verify waits
  // for a finger ends the verify: no flow runs that the window does not show.
  void deviceChangeEndsAContinuousVerify_data() {
    QTest::addColumn<bool>("awayFirst");
    QTest::newRow("away, then back") << true;
    QTest::newRow("back at once") << false;
  }
  void deviceChangeEndsAContinuousVerify() {
    QFETCH(bool, awayFirst);
    PlugReader(true);
    ConfigRecord config = FullConfig();
    config.CONTINUE_VERIFY = 1;
    auto dialog = PoweredWindow(config);
    QVERIFY(dialog);
    Enroll(*dialog, 1);
    m_reader->set_auto_press(std::nullopt);
    Click(dialog->VerifyButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("Matched : 1"), kFlowWaitMs);
    m_reader->lift();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);

    m_reader->unplug();
    if (awayFirst) {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING), kFlowWaitMs);
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
      // How the verify ended does not hide that the reader is away.
      QCOMPARE(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING));
      QCOMPARE(dialog->StatusLine()->Alarm(), 1);
      VerifyFingerButtonsLocked(*dialog, false);
      QVERIFY(!Enabled(dialog->CancelButton()));
    }
    m_reader->plug();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFlowWaitMs);
    QCOMPARE(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY));
    QCOMPARE(dialog->StatusLine()->Alarm(), 0);
    QVERIFY(Enabled(dialog->CardPowerButton()));
    // A window that saw the reader away switched the card off; one that saw
    // it back at once leaves it on. Either way the buttons say so.
    const bool switchedOff = dialog->CardPowerButton()->Caption() == Text(TXT_TURN_ON);
    if (awayFirst) QVERIFY(switchedOff);
    QCOMPARE(Enabled(dialog->CancelButton()), !switchedOff);
    QCOMPARE(Enabled(dialog->VerifyButton(1)), !switchedOff);

    // The reader serves a verify started anew, counting from one.
    if (switchedOff) {
      Click(dialog->CardPowerButton());
      QCoreApplication::processEvents();
    }
    Click(dialog->VerifyButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), QStringLiteral("Matched : 1"), kFlowWaitMs);
    m_reader->lift();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(dialog->StatusLine()->Text(), QStringLiteral("Verify process terminated(match : 1, unmatch 0)"));
  }

  // The live image's worker calls the library the device change reloads and
  // probes: the change waits for its last capture. A reader that went away
  // turns the live image off; one that came back at once keeps it running.
  void deviceChangeDuringTheLiveImage_data() {
    QTest::addColumn<bool>("awayFirst");
    QTest::newRow("away, then back") << true;
    QTest::newRow("back at once") << false;
  }
  void deviceChangeDuringTheLiveImage() {
    QFETCH(bool, awayFirst);
    PlugReader(true);
    auto dialog = PoweredWindow(FullConfig());
    QVERIFY(dialog);
    Click(dialog->ContinueImageButton());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->LiveFrames() >= 2, kFlowWaitMs);

    m_reader->unplug();
    if (awayFirst) {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING), kFlowWaitMs);
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFlowWaitMs);
      QCOMPARE(dialog->ContinueImageButton()->Caption(), QStringLiteral("Continue image"));
      QVERIFY(!Enabled(dialog->ContinueImageButton()));
    }
    m_reader->plug();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->ContinueImageButton()), kFlowWaitMs);
    if (dialog->ContinueImageButton()->Caption() != QStringLiteral("Stop")) {
      Click(dialog->ContinueImageButton());
    }
    const long long frames = dialog->LiveFrames();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->LiveFrames() >= frames + 2, kFlowWaitMs);
    Click(dialog->ContinueImageButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFlowWaitMs);
    QCOMPARE(dialog->ContinueImageButton()->Caption(), QStringLiteral("Continue image"));
  }

  // With the SCAPIs library (solution 3) a device change probes nothing and
  // changes nothing on screen: a running flow goes on, and Cancel still ends
  // it, also when both libraries are present (the change leaves the
  // active-library value holding both load bits).
  void scapisFlowGoesOnOverADeviceChange_data() {
    QTest::addColumn<bool>("bothLibraries");
    QTest::newRow("SCAPIs only") << false;
    QTest::newRow("SCAPIs and DactylLink") << true;
  }
  void scapisFlowGoesOnOverADeviceChange() {
    QFETCH(bool, bothLibraries);
    ScapisStandInControl scapis(QStringLiteral(SCAPIS_STANDIN_PATH));
    QVERIFY(scapis.isValid());
    scapis.reset();
    scapis.setResult("PSGetImage", 2);  // no finger comes
    ConfigRecord config = FullConfig();
    config.SOLUTION_SEL = 3;
    QVERIFY(SaveStationConfig(config, StationFolder()));
    QTemporaryDir both;
    if (bothLibraries) {
      QVERIFY(QFile::link(QDir(QStringLiteral(SCAPIS_STANDIN_DIR)).filePath(QString::fromStdString(ScapisFileName())),
                          both.filePath(QString::fromStdString(ScapisFileName()))));
      QVERIFY(QFile::link(QDir(QStringLiteral(DACTYLLINK_DIR)).filePath(QString::fromStdString(DactylLinkFileName())),
                          both.filePath(QString::fromStdString(DactylLinkFileName()))));
    }
    CDactylStationDlg::SetDeviceLibraryLocations(
        DeviceLibraryLocations{bothLibraries ? both.path().toStdString() : std::string(SCAPIS_STANDIN_DIR),
                               DactylLinkFileName(), ScapisFileName(), false});
    CDactylStationDlg dialog;
    QCoreApplication::processEvents();
    Click(dialog.CardPowerButton());
    QCoreApplication::processEvents();
    Click(dialog.EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    dialog.OnDeviceChange();
    QCoreApplication::processEvents();
    QVERIFY(dialog.FlowRunning());
    if (bothLibraries) QCOMPARE(dialog.Controller().State().m_nActiveLibrary.load(), 3);
    QCOMPARE(dialog.StatusLine()->Text(), Text(TXT_PRESS_FINGER));
    QVERIFY(!Enabled(dialog.EnrollButton(1)));
    QVERIFY(Enabled(dialog.CancelButton()));
    Click(dialog.CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.FlowRunning(), kFlowWaitMs);
    QCOMPARE(dialog.StatusLine()->Text(), QStringLiteral("Enrollment terminated"));
  }

  // A termination signal (a logout, a shutdown, Ctrl-C) during an enrolment
  // ends the tool as its close button does: the run is cancelled and
  // deletes its half-filled slot before the window goes.
  void terminationSignalDuringAnEnrolment() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);
    dialog->show();
    TerminationSignals ending([window = dialog.get()] { window->close(); });
    EnrollOneStep(*dialog, 2);
    QVERIFY(::raise(SIGTERM) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->Closing(), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), kFlowWaitMs);
    QVERIFY(!dialog->WorkersRunning());
    QCOMPARE(Templates(*m_reader, 2), 0);
  }

  // Unplugged in the middle of an enrolment: the status keeps saying the
  // reader is away, and the half-enrolled slot is cleared once it is back.
  void unplugDuringAnEnrolment() {
    PlugReader(false);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);
    EnrollOneStep(*dialog, 3);

    m_reader->unplug();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(dialog->StatusLine()->Text(), Text(TXT_DEVICE_MISSING));
    QCOMPARE(dialog->StatusLine()->Alarm(), 1);
    QCOMPARE(Templates(*m_reader, 3), 1);  // the card, away, still holds the first step

    m_reader->plug();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY), kFlowWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Templates(*m_reader, 3), 0, kFlowWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(3)->Pos(), 0, kFlowWaitMs);
    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    QVERIFY(Enabled(dialog->EnrollButton(3)));
    QVERIFY(!Enabled(dialog->RemoveButton(3)));
    // The slot enrols from its first step again.
    m_reader->set_auto_press(kFinger);
    Enroll(*dialog, 3);
    QCOMPARE(Templates(*m_reader, 3), 8);
  }

  // More steps than the card keeps a finger: refused before the first
  // press, saying why. A card that keeps them takes every step.
  void enrolmentStepsAgainstWhatTheCardKeeps_data() {
    QTest::addColumn<int>("cardKeeps");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("refused");
    QTest::newRow("keeps 8, 10 asked") << 8 << 10 << true;
    QTest::newRow("keeps 8, 16 asked") << 8 << 16 << true;
    QTest::newRow("keeps 16, 9 asked") << 16 << 9 << false;
    QTest::newRow("keeps 16, 16 asked") << 16 << 16 << false;
  }
  void enrolmentStepsAgainstWhatTheCardKeeps() {
    QFETCH(int, cardKeeps);
    QFETCH(int, steps);
    QFETCH(bool, refused);
    PlugReader(true, ReaderSetup{{}, cardKeeps});
    ConfigRecord config = FullConfig();
    config.ENROLL_TIMES = steps;
    auto dialog = PoweredWindow(config);
    QVERIFY(dialog);
    StatusRecorder status(dialog->StatusLine());
    Click(dialog->EnrollButton(1));
    if (refused) {
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
      QCOMPARE(status.WithoutPrompts(), QStringList{Shown(QString::fromStdString(LoadToolText(
                                                              UI_LANGUAGE_ENGLISH, TOOL_TXT_ENROLL_TIMES_ABOVE_CAPACITY,
                                                              {std::to_string(cardKeeps)})),
                                                          1, kRed)});
      QVERIFY(dialog->StatusLine()->Text().contains(QStringLiteral("%1 times or fewer").arg(cardKeeps)));
      // Not one press was asked for or taken.
      QCOMPARE(dialog->ProgressBar(1)->Pos(), 0);
      QCOMPARE(Templates(*m_reader, 1), 0);
      QVERIFY(m_reader->card().snapshot().operation == dactyl::sim::OpKind::None);
      QVERIFY(Enabled(dialog->EnrollButton(1)));
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_ENROLL_DONE), kFlowWaitMs);
      QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
      QCOMPARE(dialog->ProgressBar(1)->Pos(), steps);
      QCOMPARE(Templates(*m_reader, 1), steps);
      QVERIFY(Enabled(dialog->VerifyButton(1)));
    }
  }

  // Solution 1's continuous verify after a Cancel with nothing to end: the
  // Cancel's flag is not left to end the wait for the finger to be lifted,
  // so a finger held on is verified once.
  void solution1ContinuousVerifyAfterAnEarlierCancel() {
    PlugReader(true);
    ConfigRecord config = FullConfig();
    config.SOLUTION_SEL = 1;
    config.CONTINUE_VERIFY = 1;
    auto dialog = PoweredWindow(config);
    QVERIFY(dialog);
    Enroll(*dialog, 1);
    m_reader->set_auto_press(std::nullopt);
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFlowWaitMs);

    StatusRecorder status(dialog->StatusLine());
    Click(dialog->VerifyButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    // The finger stays on: the reader answers these finger-state requests
    // "on". An identification asks once (to wake the sensor); only a wait
    // for the finger to be lifted asks the others.
    constexpr std::uint32_t kHeld = 12;
    m_reader->inject(dactyl::sim::Fault::answer(dactyl::protocol::CMD_FINGER_STATUS, dactyl::protocol::CODE_OK, kHeld));
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_MATCHED), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_reader->card().faults().empty(), kFlowWaitMs);
    QCOMPARE(status.WithoutPrompts(), QStringList{Shown(Text(TXT_MATCHED), 0, kRed)});
    QCOMPARE(dialog->StatusLine()->Text(), Text(TXT_MATCHED));  // still waiting for the lift

    m_reader->lift();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFlowWaitMs);
    m_reader->inject(dactyl::sim::Fault::answer(dactyl::protocol::CMD_FINGER_STATUS, dactyl::protocol::CODE_OK, kHeld));
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(status.WithoutPrompts().size(), 2, kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_reader->card().faults().empty(), kFlowWaitMs);
    // A Cancel while the run waits for the finger to be lifted ends it too.
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(status.WithoutPrompts(), QStringList({Shown(Text(TXT_MATCHED), 0, kRed), Shown(Text(TXT_MATCHED), 0, kRed),
                                                   Shown(QStringLiteral("Verify process terminated"), 1, kRed)}));
  }

  // Solution 1's continuous verify with two files dropped, on a reader of
  // either depth: the upload sends one image at the reader's depth from a
  // buffer that holds it (the 16-bit reader used to read past an 8-bit one).
  void solution1DroppedFilesOnEitherDepth_data() {
    QTest::addColumn<int>("bytesPerPixel");
    QTest::newRow("8-bit reader") << 1;
    QTest::newRow("16-bit reader") << 2;
  }
  void solution1DroppedFilesOnEitherDepth() {
    QFETCH(int, bytesPerPixel);
    PlugReader(true, ReaderSetup{{}, 8, bytesPerPixel});
    ConfigRecord config = FullConfig();
    config.SOLUTION_SEL = 1;
    config.CONTINUE_VERIFY = 1;
    auto dialog = PoweredWindow(config);
    QVERIFY(dialog);
    Enroll(*dialog, 1);
    m_reader->set_auto_press(std::nullopt);
    int width = 0;
    int height = 0;
    std::vector<unsigned char> enrolled;
    QVERIFY(dialog->ImageView()->CopyImage(width, height, enrolled));
    QTemporaryDir drop;
    const QString matching = drop.filePath(QStringLiteral("matching.bmp"));
    const QString blank = drop.filePath(QStringLiteral("blank.bmp"));
    QVERIFY(SaveBitmap(enrolled.data(), width, height, matching.toStdString()));
    const std::vector<unsigned char> white(enrolled.size(), 0xFF);
    QVERIFY(SaveBitmap(white.data(), width, height, blank.toStdString()));
    dialog->DropFiles({matching, blank});

    StatusRecorder status(dialog->StatusLine());
    Click(dialog->VerifyButton(1));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);
    QCOMPARE(status.WithoutPrompts(),
             QStringList({Shown(Text(TXT_MATCHED), 0, kRed), Shown(Text(TXT_UNMATCHED), 1, kRed)}));
    QVERIFY(dialog->State().m_signals.droppedImages.Paths().empty());
  }

  // Enter and Escape end the dialog, but not while a flow runs.
  void enterAndEscapeWaitForTheFlow_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
  }
  void enterAndEscapeWaitForTheFlow() {
    QFETCH(int, key);
    QFETCH(int, result);
    PlugReader(false);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);
    dialog->show();
    EnrollOneStep(*dialog, 1);
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(dialog.get(), static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->FlowRunning());
    // The enrolment goes on where it was.
    m_reader->press(kFinger);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ProgressBar(1)->Pos(), 2, kFlowWaitMs);
    Click(dialog->CancelButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFlowWaitMs);

    QTest::keyClick(dialog.get(), static_cast<Qt::Key>(key), modifiers);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), result);
  }
};

QTEST_MAIN(StationFlowGuardsTest)
#include "test_station_flow_guards.moc"
