/*
 * Paints the minimise button from two skin bitmaps, one for pressed and one for released, and adds
 * the focus mark on its round face. A double click is accepted and dropped.
 */
#include "station/ui/minimize_window_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CMinimizeWindowButton::CMinimizeWindowButton(QWidget* parent) : CSkinButtonBase(parent) {}

void CMinimizeWindowButton::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CMinimizeWindowButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmapKeyed(IsPressed() ? kBitmapMinimizePressed : kBitmapMinimize));
  // The knob's round face, just inside its rim.
  const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Radii of half the face's size make the focus mark an ellipse on the round face.
  PaintFocusMark(painter, face, face.width() / 2, face.height() / 2);
}

}  // namespace dactyl::station
