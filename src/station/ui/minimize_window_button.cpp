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
}

}  // namespace dactyl::station
