// The status line: an icon that blinks while the alarm is on, and one line of
// text in the status colour.
#pragma once

#include <QRect>
#include <QRgb>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace dactyl::station {

// Colour of every status-line text; red (255, 20, 20) once a status line
// exists. Any thread may change it; the next paint uses it.
extern std::atomic<QRgb> g_statusTextColor;

class CAlarmIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCellWidth = 52;
  static constexpr int kCellHeight = 34;
  static constexpr int kIdleCell = 5;
  static constexpr int kAnimationPeriodMs = 100;

  explicit CAlarmIndicator(QWidget* parent = nullptr);

  // Shows `text` and (re)starts the icon's animation: it cycles through cells
  // 0-3 while `alarm` is non-zero, and shows the idle cell otherwise.
  void SetMessage(int alarm, const QString& text = QString());

  // One tick of the animation (what the 100 ms timer runs).
  void AnimationStep();

  QString Text() const { return m_strText; }
  int Alarm() const { return m_nAlarm; }
  bool IsAnimationRunning() const { return m_timer.isActive(); }

 signals:
  // Each message as it reaches the screen: a message that the next one
  // replaces at once still passes here.
  void MessageShown(int alarm, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void TakeGeometry();

  bool m_bAnimating = false;
  int m_nAlarm = 1;
  bool m_bTextShown = true;
  QString m_strText;
  int m_nCurrentCell = 0;
  QRect m_iconRect;
  QRect m_textRect;
  QTimer m_timer;
};

}  // namespace dactyl::station
