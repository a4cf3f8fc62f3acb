/*
 * Paints a step progress bar from a plan made by the look. Each paint, and each TextRect call,
 * rebuilds the plan from the widget's size, position and step count, measuring text with the
 * widget's font. The paint then copies each planned band piece from the progress bitmap and draws
 * the text when the plan asks for it.
 */
#include "station/ui/arrow_progress_bar.h"

#include <QFontMetrics>
#include <QPainter>

#include "station/look/progress_plan.h"
#include "station/ui/skin.h"

namespace dactyl::station {

namespace {

QRect ToRect(const look::Box& box) { return QRect(box.x, box.y, box.width, box.height); }

look::ProgressPlan Plan(const QWidget& bar, int position, int steps) {
  const QFontMetrics metrics(bar.font());
  // The look takes no Qt types: text widths reach it through this callback, in pixels of the
  // current font.
  return look::PlanProgressBar(bar.width(), bar.height(), position, steps, [&metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  });
}

}  // namespace

CArrowProgressBar::CArrowProgressBar(QWidget* parent) : QWidget(parent) {}

QRect CArrowProgressBar::TextRect() const { return ToRect(Plan(*this, m_nPosition, m_nStepCount).textBox); }

void CArrowProgressBar::SetPos(int position) {
  m_nPosition = position;
  update();
}

void CArrowProgressBar::SetStepCount(int steps) {
  m_nStepCount = steps;
  update();
}

void CArrowProgressBar::paintEvent(QPaintEvent*) {
  const look::ProgressPlan plan = Plan(*this, m_nPosition, m_nStepCount);
  const QPixmap bands = SkinBitmapKeyed(kBitmapProgress);
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  for (const look::BandPiece& piece : plan.pieces) painter.drawPixmap(ToRect(piece.to), bands, ToRect(piece.from));
  if (plan.showText) {
    painter.setPen(Qt::black);
    painter.drawText(ToRect(plan.textBox), TextFlagsToAlignment(12), QString::fromStdString(plan.text));
  }
}

}  // namespace dactyl::station
