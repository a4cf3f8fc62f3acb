// Helpers of the main window's tests: a station folder with a chosen
// Config.dat, the library from the build tree, a virtual reader, and clicks.
#pragma once

#include <QApplication>
#include <QColor>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "simulator/server/virtual_reader.h"
#include "station/app/main_dialog.h"
#include "station/core/config_utility.h"
#include "station/core/ui_text.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/flat_silver_button.h"
#include "station/station_test_config.h"

namespace station_test {

using namespace dactyl::station;

inline void Click(CSkinButtonBase* button) {
  const QPoint at(button->width() / 2, button->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(button->mapToGlobal(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(button, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(button->mapToGlobal(at)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(button, &release);
}

inline bool Enabled(const CSkinButtonBase* button) { return button->State() == CSkinButtonBase::kStateEnabled; }

inline QString Text(int key) { return QString::fromStdString(LoadUiText(UI_LANGUAGE_ENGLISH, key)); }

// A status message as the operator saw it: its text, the alarm and the
// colour the text was painted in, as one line that QCOMPARE prints.
inline QString Shown(const QString& text, int alarm, QRgb colour) {
  return QStringLiteral("%1 | alarm %2 | %3").arg(text, alarm ? "on" : "off", QColor::fromRgb(colour).name());
}

// Every message the status line shows, also those the next one replaces
// before a poll could see them.
class StatusRecorder {
 public:
  explicit StatusRecorder(CAlarmIndicator* line) {
    QObject::connect(line, &CAlarmIndicator::MessageShown, &m_context, [this](int alarm, const QString& text) {
      m_texts.append(text);
      m_shown.append(Shown(text, alarm, g_statusTextColor.load()));
    });
  }
  // What was shown, without the prompts for a finger that a wait repeats.
  QStringList WithoutPrompts() const {
    QStringList kept;
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
      if (m_texts[i] != Text(TXT_PRESS_FINGER)) kept.append(m_shown[i]);
    }
    return kept;
  }

 private:
  QObject m_context;
  QStringList m_texts;
  QStringList m_shown;
};

// How long a flow may take before a test gives up: a hang guard on a
// shared, noisy machine, never a timing check.
constexpr int kFlowWaitMs = 60000;
// The finger the virtual reader presses when it presses by itself.
constexpr std::uint32_t kFinger = 7;

// The card a test plugs in.
struct ReaderSetup {
  std::filesystem::path state_file;  // the card's stored state (empty: a fresh card)
  int templates_per_slot = 8;
  int bytes_per_pixel = 2;
};

// What the main window's tests share: the tool's folder and the virtual
// readers' folder in temporary places, a reader to plug, the library from
// the build tree (or a folder without it), and a window with the card on.
class StationFixture {
 protected:
  QTemporaryDir m_home;
  QTemporaryDir m_readers;
  QTemporaryDir m_noLibraries;
  std::unique_ptr<dactyl::sim::VirtualReader> m_reader;

  // From initTestCase: the tool and the library look only in the test's folders.
  void UseTemporaryFolders() {
    qputenv("DACTYLSTATION_HOME", m_home.path().toLocal8Bit());
    qputenv("DACTYLLINK_VIRTUAL_READERS", m_readers.path().toLocal8Bit());
  }

  // With `autoPress`, the reader presses kFinger whenever a finger is asked for.
  void PlugReader(bool autoPress, const ReaderSetup& setup = {}) {
    dactyl::sim::VirtualReaderOptions options;
    options.folder = m_readers.path().toStdString();
    options.state_file = setup.state_file;
    options.card.set_templates_per_slot(setup.templates_per_slot);
    options.card.bytes_per_pixel = setup.bytes_per_pixel;
    if (autoPress) options.auto_finger = kFinger;
    m_reader = std::make_unique<dactyl::sim::VirtualReader>(options);
  }

  // The library from the build tree, or a folder that has none.
  void UseLibrary(bool present) {
    const QString folder = present ? QStringLiteral(DACTYLLINK_DIR) : m_noLibraries.path();
    CDactylStationDlg::SetDeviceLibraryLocations(
        DeviceLibraryLocations{folder.toStdString(), DactylLinkFileName(), ScapisFileName(), false});
  }

  static void WriteConfig(const ConfigRecord& c) { QVERIFY(SaveStationConfig(c, StationFolder())); }

  // A window with everything on (or as given), the card switched on; null
  // when Config.dat cannot be written.
  std::unique_ptr<CDactylStationDlg> PoweredWindow(const ConfigRecord& config = FullConfig()) {
    if (!SaveStationConfig(config, StationFolder())) return nullptr;
    UseLibrary(true);
    auto dialog = std::make_unique<CDactylStationDlg>();
    QCoreApplication::processEvents();
    Click(dialog->CardPowerButton());
    QCoreApplication::processEvents();
    return dialog;
  }

  // A whole enrolment of `row`, with a reader that presses by itself.
  static void Enroll(CDactylStationDlg& dialog, int row) {
    QVERIFY(Enabled(dialog.EnrollButton(row)));
    Click(dialog.EnrollButton(row));
    QTRY_COMPARE_WITH_TIMEOUT(dialog.StatusLine()->Text(), Text(TXT_ENROLL_DONE), kFlowWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.FlowRunning(), kFlowWaitMs);
    QCoreApplication::processEvents();
  }
};

}  // namespace station_test
