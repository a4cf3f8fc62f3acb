// Keeps a frameless window's idea of where it stands on the screen true.
//
// Some window managers put a new window into their frame in two steps: the
// frame first stands at the screen's corner, then moves to its place. A
// window that asks where it stands between the two steps learns the corner,
// and when the manager does not tell it of the second step it keeps that
// belief: every drop-down list, menu and dialog placed from it then opens
// near the screen's top-left corner instead of beside its control.
//
// The guard corrects the belief when the window is first shown (it asks
// again for the position the window was given) and whenever the pointer moves
// over the window (the pointer's screen and window positions tell where the
// window really is).
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

class QWidget;
class QWindow;

namespace dactyl::station {

class WindowPositionGuard : public QObject {
  Q_OBJECT
 public:
  // Guards `window` (a top-level widget) for as long as it lives.
  static void Attach(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WindowPositionGuard(QWidget* window);
  void Watch();
  // The native window stands at `truth`: make Qt's record say so.
  void Correct(QPoint truth);

  QPointer<QWidget> m_window;
  QPointer<QWindow> m_handle;
  bool m_bJustShown = false;
};

// Moves a caption-less window by its surface: holding the left button on it
// and moving the pointer hands the move to the window manager. The move
// starts only once the pointer moved with the button still held; a manager
// asked at the press alone may get the request after a quick click has
// already ended, and then drags the window along until the next click.
class SurfaceDrag : public QObject {
  Q_OBJECT
 public:
  // `surface` is `window` itself or a child that does not take the mouse
  // (a strip, a label).
  static void Attach(QWidget* window, QWidget* surface);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SurfaceDrag(QWidget* window, QWidget* surface);

  QPointer<QWidget> m_window;
  bool m_bHeld = false;
  QPointF m_pressedAt;
};

}  // namespace dactyl::station
