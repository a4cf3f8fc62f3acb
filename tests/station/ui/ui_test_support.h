// Helpers of the station's widget tests: what a control looks like on its
// window, and mouse messages sent straight to a control (no window system,
// no timing).
#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>

namespace ui_test {

// The colour of the stand-in window the controls sit on.
inline QColor WindowColor() { return QColor(190, 196, 204); }

// A plain window of one colour, to put a control on.
inline QWidget* MakeWindow(QWidget& window, QSize size) {
  window.resize(size);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, WindowColor());
  window.setPalette(palette);
  window.setAutoFillBackground(true);
  return &window;
}

// What the operator sees of `control`: its part of its window.
inline QImage Shot(QWidget* control) {
  QWidget* window = control->parentWidget() != nullptr ? control->parentWidget() : control;
  const QRect area = control->parentWidget() != nullptr ? control->geometry() : control->rect();
  return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

inline void Save(const QImage& image, const QString& name) {
  QDir().mkpath(QStringLiteral("/tmp/station_ui"));
  image.save(QStringLiteral("/tmp/station_ui/") + name + QStringLiteral(".png"));
}

inline void SendMouse(QWidget* target, QEvent::Type type, QPoint at) {
  const Qt::MouseButtons held =
      type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Bounding box of the pixels of exactly `color` (empty when there are none).
inline QRect BoxOf(const QImage& image, QColor color) {
  QRect box;
  const QRgb wanted = color.rgb();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == wanted) box = box.united(QRect(x, y, 1, 1));
    }
  }
  return box;
}

inline int CountOf(const QImage& image, QColor color, QRect within = QRect()) {
  const QRect area = within.isNull() ? image.rect() : within.intersected(image.rect());
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) count += image.pixel(x, y) == color.rgb();
  }
  return count;
}

}  // namespace ui_test
