/*
 * Paints a window strip by stretching one of two skin bitmaps over the whole widget: appearance 1
 * picks the alternate bitmap, any other value the standard one.
 */
#include "station/ui/background.h"

#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CBackground::CBackground(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CBackground::SetAppearance(int appearance) {
  m_nAppearance = appearance;
  update();
}

void CBackground::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmap(m_nAppearance == 1 ? kBitmapStripAlternate : kBitmapStrip));
}

}  // namespace dactyl::station
