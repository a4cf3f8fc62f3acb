// Helpers of the main window's tests: a station folder with a chosen
// Config.dat, the library from the build tree, a virtual reader, and clicks.
#pragma once

#include <QApplication>
#include <QColor>
#include <QMouseEvent>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "simulator/server/virtual_reader.h"
#include "station/app/main_dialog.h"
#include "station/core/config_utility.h"
#include "station/core/ui_text.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/flat_silver_button.h"

namespace station_test {

using namespace dactyl::station;

// Everything on: five rows, eight steps, the image view, solution 4.
inline ConfigRecord FullConfig() {
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = 1;
  c.VERIFY_ENABLE = 1;
  c.IDENTIFY_ENABLE = 1;
  c.ENROLL_ENABLE = 1;
  c.REMOVE_ENABLE = 1;
  c.DELETE_ALL_ENABLE = 1;
  SetFwFilter(c, "KS");
  c.SHOW_APP_NAME = 1;
  c.SOLUTION_SEL = 4;
  c.ENROLL_FINGER_NUMBER = 5;
  c.ENROLL_TIMES = 8;
  c.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  return c;
}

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

}  // namespace station_test
