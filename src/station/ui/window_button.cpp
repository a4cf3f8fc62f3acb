/*
 * Paints the close or minimise knob. Its role and pressed state pick one of four white-keyed
 * bitmaps, stretched over the button, and the shared focus ring is drawn on top.
 */
#include "station/ui/window_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CWindowButton::CWindowButton(Role role, QWidget* parent) : CSkinButtonBase(parent), m_role(role) {}

void CWindowButton::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void CWindowButton::paintEvent(QPaintEvent*) {
  const bool close = m_role == Role::kClose;
  const int bitmap =
      IsPressed() ? (close ? kBitmapClosePressed : kBitmapMinimizePressed) : (close ? kBitmapClose : kBitmapMinimize);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmapKeyed(bitmap));
  // The knob's round face, just inside its rim.
  const QRectF face = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Radii of half the face's width and height make the ring an ellipse, which is a circle on a
  // square button.
  PaintFocusMark(painter, face, face.width() / 2, face.height() / 2);
}

}  // namespace dactyl::station
