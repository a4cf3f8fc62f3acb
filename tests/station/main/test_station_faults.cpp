// The window when the reader fails in the middle of a flow: unplugged, gone
// silent, or answering busy for ever while the flow waits for a finger.
// Cancel leaves the window responsive and the flow ends with a failure text;
// the window then recovers without a restart once the reader is back.
// The simulator first: its card state has a member named like a Qt keyword.
#include "simulator/server/virtual_reader.h"
#include "simulator/card/state_file.h"
#include "protocol/commands.h"

namespace {
// A card whose finger 1 holds eight samples, so that Verify 1 is enabled
// (the flows here never get as far as matching them).
dactyl::sim::StoredState CardWithFinger1Enrolled() {
  dactyl::sim::StoredState stored;
  for (int i = 0; i < 8; ++i) stored.slots[0].push_back({static_cast<std::uint8_t>(i + 1), 2, 3});
  return stored;
}
}  // namespace

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "station/controller/station_controller.h"
#include "station/core/tool_text.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/frame_view.h"
#include "station_test_support.h"

using namespace dactyl::station;
using namespace station_test;

namespace {
// Generous: a shared, noisy machine, and an enrolment's clean-up that waits
// out a reader answering busy.
constexpr int kFaultWaitMs = 120000;

enum class Fault { kUnplugged, kSilent, kBusyForever };
}  // namespace

class StationFaultsTest : public QObject, public StationFixture {
  Q_OBJECT

 private:
  QTemporaryDir m_card;

  void Inject(Fault fault) {
    switch (fault) {
      case Fault::kUnplugged: m_reader->unplug(); return;
      case Fault::kSilent:
        for (std::uint8_t code : dactyl::protocol::kAllCommandCodes) {
          m_reader->inject(dactyl::sim::Fault::no_reply(code, 0));
        }
        return;
      case Fault::kBusyForever:
        for (std::uint8_t code : dactyl::protocol::kAllCommandCodes) {
          m_reader->inject(dactyl::sim::Fault::busy_for(code, 24 * 3600 * 1000));
        }
        return;
    }
  }

  void Repair(Fault fault) {
    if (fault == Fault::kUnplugged) {
      m_reader->plug();
    } else {
      m_reader->clear_faults();
    }
  }

 private slots:
  void initTestCase() { UseTemporaryFolders(); }

  void cleanup() { m_reader.reset(); }

  void faultWhileAFlowWaits_data() {
    QTest::addColumn<QString>("flow");
    QTest::addColumn<int>("fault");
    // What the status line may end on: a failure or a termination, never a success.
    QTest::addColumn<QStringList>("endings");
    const QStringList enroll{QStringLiteral("Enrollment terminated")};
    const QStringList verify{QStringLiteral("Verify process terminated"), QStringLiteral("Verify Error")};
    const QStringList identify{QStringLiteral("identify process terminated")};
    const std::pair<const char*, Fault> faults[] = {
        {"unplugged", Fault::kUnplugged}, {"silent", Fault::kSilent}, {"busy for ever", Fault::kBusyForever}};
    for (const auto& [name, fault] : faults) {
      QTest::addRow("enroll, %s", name) << "enroll" << int(fault) << enroll;
      QTest::addRow("verify, %s", name) << "verify" << int(fault) << verify;
      QTest::addRow("identify, %s", name) << "identify" << int(fault) << identify;
      QTest::addRow("live image, %s", name) << "live" << int(fault) << QStringList();
    }
  }
  void faultWhileAFlowWaits() {
    QFETCH(QString, flow);
    QFETCH(int, fault);
    QFETCH(QStringList, endings);
    const Fault kind = static_cast<Fault>(fault);
    // Identify is offered only while finger 1 has room; Verify 1 only once it is full.
    const dactyl::sim::StoredState card = flow == "identify" ? dactyl::sim::StoredState{} : CardWithFinger1Enrolled();
    const std::filesystem::path cardFile = m_card.filePath(QStringLiteral("card.state")).toStdString();
    std::string error;
    QVERIFY2(dactyl::sim::save_state_file(cardFile, card, &error), error.c_str());
    dactyl::sim::VirtualReaderOptions options;
    options.folder = m_readers.path().toStdString();
    options.state_file = cardFile;
    options.report = [](const std::string&) {};
    m_reader = std::make_unique<dactyl::sim::VirtualReader>(options);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);

    const bool live = flow == "live";
    CSkinButtonBase* start = flow == "enroll"   ? static_cast<CSkinButtonBase*>(dialog->EnrollButton(2))
                             : flow == "verify" ? static_cast<CSkinButtonBase*>(dialog->VerifyButton(1))
                             : live             ? static_cast<CSkinButtonBase*>(dialog->ContinueImageButton())
                                                : static_cast<CSkinButtonBase*>(dialog->IdentifyButton());
    QVERIFY(Enabled(start));
    Click(start);
    if (live) {
      QTRY_VERIFY_WITH_TIMEOUT(dialog->LiveFrames() >= 1, kFaultWaitMs);
    } else {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFaultWaitMs);
      QVERIFY(dialog->FlowRunning());
    }

    // Cancel ends a flow; the live image ends on its own button.
    Inject(kind);
    QElapsedTimer clock;
    clock.start();
    Click(live ? start : dialog->CancelButton());
    // The click hands the cancel request to a worker and returns before it is
    // done: a reader that stopped answering holds that request until its
    // time-out (seconds), so it is still on its way when the click is back.
    if (!live && kind != Fault::kUnplugged) QVERIFY(dialog->CancelOnItsWay());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->FlowRunning(), kFaultWaitMs);
    const qint64 flowMs = clock.elapsed();
    // The cancel request may wait longer for the reader than the flow did.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFaultWaitMs);
    qInfo("%s: the flow ended %lld ms after the click, every worker after %lld ms", QTest::currentDataTag(),
          static_cast<long long>(flowMs), static_cast<long long>(clock.elapsed()));
    QCoreApplication::processEvents();
    if (live) {
      QCOMPARE(dialog->ContinueImageButton()->Caption(), QStringLiteral("Continue image"));
    } else {
      QVERIFY2(
          endings.contains(dialog->StatusLine()->Text()) || dialog->StatusLine()->Text() == Text(TXT_DEVICE_MISSING),
          qPrintable(dialog->StatusLine()->Text()));
    }

    // The reader comes back: the window offers it again and the live image runs.
    Repair(kind);
    if (kind == Fault::kUnplugged) {
      QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_DEVICE_READY), kFaultWaitMs);
      QVERIFY(Enabled(dialog->CardPowerButton()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(Enabled(dialog->ContinueImageButton()), kFaultWaitMs);
    const long long frames = dialog->LiveFrames();
    Click(dialog->ContinueImageButton());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->LiveFrames() >= frames + 2, kFaultWaitMs);
    Click(dialog->ContinueImageButton());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->WorkersRunning(), kFaultWaitMs);
    int width = 0;
    int height = 0;
    std::vector<unsigned char> shown;
    QVERIFY(dialog->ImageView()->CopyImage(width, height, shown));
    QCOMPARE(QSize(width, height), QSize(160, 160));
    // The card kept what it held.
    dialog.reset();
    m_reader.reset();
    const auto loaded = dactyl::sim::load_state_file(cardFile);
    QVERIFY(loaded.outcome == dactyl::sim::LoadedState::Outcome::Loaded);
    QVERIFY(loaded.state == card);
  }

  // A flow held by a reader that stopped answering does not hold the window:
  // it closes after its short wait, and the application then ends the
  // process without waiting for the flow.
  void closingWhileTheReaderIsSilent() {
    dactyl::sim::VirtualReaderOptions options;
    options.folder = m_readers.path().toStdString();
    options.report = [](const std::string&) {};
    m_reader = std::make_unique<dactyl::sim::VirtualReader>(options);
    auto dialog = PoweredWindow();
    QVERIFY(dialog);
    dialog->show();
    Click(dialog->EnrollButton(1));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->StatusLine()->Text(), Text(TXT_PRESS_FINGER), kFaultWaitMs);
    Inject(Fault::kSilent);
    QElapsedTimer clock;
    clock.start();
    dialog->accept();
    // The window waits for the flow's end (its half-filled slot deleted),
    // says why meanwhile, and goes by the bound whatever the reader does.
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->Closing());
    QCOMPARE(dialog->StatusLine()->Text(), QString::fromStdString(LoadToolText(UI_LANGUAGE_ENGLISH, TOOL_TXT_CLOSING)));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(),
                             static_cast<int>(StationController::kCloseBound.count()) + kFaultWaitMs);
    qInfo("the window closed after %lld ms", static_cast<long long>(clock.elapsed()));
    m_reader->clear_faults();
    dialog.reset();  // here, unlike in the application, the flow is waited for
  }
};

QTEST_MAIN(StationFaultsTest)
#include "test_station_faults.moc"
