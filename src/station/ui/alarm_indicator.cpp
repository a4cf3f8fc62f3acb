/*
 * Drives the status line. SetMessage stores the alarm and text, repaints the text area and starts
 * a 100 ms timer. Each tick of that timer (AnimationStep) picks the icon cell and repaints only
 * the icon area. paintEvent then draws that cell from the status-icon bitmap, and the text in the
 * shared status colour.
 */
#include "station/ui/alarm_indicator.h"

#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

std::atomic<QRgb> g_statusTextColor{qRgb(0, 0, 0)};

namespace {
// Shared by every status line, as the icon cells follow one beat.
int g_animationCounter = 0;
}  // namespace

CAlarmIndicator::CAlarmIndicator(QWidget* parent) : QWidget(parent) {
  m_timer.setInterval(kAnimationPeriodMs);
  connect(&m_timer, &QTimer::timeout, this, &CAlarmIndicator::AnimationStep);
  // Constructing any status line turns the process-wide colour red for every status line.
  g_statusTextColor.store(qRgb(255, 20, 20));
  TakeGeometry();
}

void CAlarmIndicator::TakeGeometry() {
  m_iconRect = QRect(0, 0, kCellWidth, height());
  // (54, 10) to (width + 2, height + 10), right and bottom exclusive.
  m_textRect = QRect(QPoint(54, 10), QPoint(width() + 1, height() + 9));
}

void CAlarmIndicator::resizeEvent(QResizeEvent*) { TakeGeometry(); }

void CAlarmIndicator::SetMessage(int alarm, const QString& text) {
  m_nAlarm = alarm;
  m_bTextShown = true;
  m_strText = text;
  m_bAnimating = true;
  update(m_textRect);
  m_timer.start();
  emit MessageShown(alarm, text);
}

void CAlarmIndicator::AnimationStep() {
  m_nCurrentCell = g_animationCounter;
  // The counter runs 0, 1, 2, 3, 0 and is shared, so two running indicators split its values
  // between them: with ticks taking turns, one shows 0, 2 and the other 1, 3.
  g_animationCounter = g_animationCounter >= 3 ? 0 : g_animationCounter + 1;
  // With alarm 0 the idle cell (5) replaces the counter's value, though the counter still
  // advances.
  if (m_nAlarm == 0) m_nCurrentCell = kIdleCell;
  update(m_iconRect);
}

void CAlarmIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Until the first SetMessage the idle cell is drawn.
  const int cell = m_bAnimating ? m_nCurrentCell : kIdleCell;
  // Cells lie side by side in the bitmap's second row: cell 2 is the 52 x 34 block at x = 104, y =
  // 34.
  painter.drawPixmap(m_iconRect.topLeft(), SkinBitmapKeyed(kBitmapStatusIcons),
                     QRect(cell * kCellWidth, kCellHeight, kCellWidth, kCellHeight));
  if (m_bTextShown) {
    painter.setPen(QColor::fromRgb(g_statusTextColor.load()));
    painter.drawText(m_textRect, TextFlagsToAlignment(4), m_strText);
  }
}

}  // namespace dactyl::station
