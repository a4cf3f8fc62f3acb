#include "station/ui/arrow_progress_bar.h"

#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CArrowProgressBar::CArrowProgressBar(QWidget* parent) : QWidget(parent) {}

QRect CArrowProgressBar::TextRect() const {
  const int span = width() + 55;
  const int third = span / 3;
  const int offset = (span - third) / 2;
  return QRect(QPoint(offset, 15), QPoint(offset + third - 1, height() - 1));
}

void CArrowProgressBar::SetPos(int position) {
  m_nPosition.store(position);
  RunOnUiThread(this, [this] { update(); });
}

void CArrowProgressBar::SetStepCount(int steps) {
  m_nStepCount.store(steps);
  RunOnUiThread(this, [this] { update(); });
}

void CArrowProgressBar::paintEvent(QPaintEvent*) {
  const int steps = m_nStepCount.load();
  const int position = m_nPosition.load();
  const int w = width();
  const QPixmap bands = SkinBitmapKeyed(kBitmapProgress);
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  auto draw = [&](int x, int width, int from_x, int from_y, int from_width) {
    if (width <= 0) return;  // a bar too short for this piece leaves it out
    painter.drawPixmap(QRect(x, 0, width, kBandHeight), bands, QRect(from_x, from_y, from_width, kBandHeight));
  };
  // The empty track.
  draw(0, 14, 0, 0, 14);
  draw(w - 7, 7, 126, 0, 7);
  draw(14, w - 21, 14, 0, 10);
  // With no steps the bar stays empty (there is no step width).
  if (steps >= 1) {
    const int x = (w / steps) * position;
    if (position > 0 && position < steps) {
      draw(0, 14, 0, 42, 14);
      draw(x - 3, 17, 0, 84, 17);
      draw(12, x - 15, 0, 126, 5);
    } else if (position == steps) {
      draw(0, 14, 0, 42, 14);
      draw(12, w - 16, 0, 126, 5);
    }
  }
  if (position != steps) {
    painter.setPen(Qt::black);
    painter.drawText(TextRect(), TextFlagsToAlignment(12), QStringLiteral("%1 / %2").arg(position).arg(steps));
  }
}

}  // namespace dactyl::station
