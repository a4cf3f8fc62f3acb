/*
 * Provides two event filters for frameless windows. WindowPositionGuard is a child of the window
 * it guards and filters both the widget (for Show and handle changes) and its QWindow (for
 * exposure and pointer events); it rewrites the QWindow's recorded position from the window
 * system's coordinates. SurfaceDrag filters one surface and starts a system move once a
 * left-button drag passes the drag distance. Both belong to their widget's object tree and hold it
 * through QPointer.
 */
#include "station/ui/window_position.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace dactyl::station {

void WindowPositionGuard::Attach(QWidget* window) {
  // When a guard is already a direct child, Attach does nothing, so repeated calls add at most one
  // guard.
  if (window == nullptr || window->findChild<WindowPositionGuard*>(QString(), Qt::FindDirectChildrenOnly) != nullptr)
    return;
  auto* guard = new WindowPositionGuard(window);
  window->installEventFilter(guard);
  guard->Watch();
}

WindowPositionGuard::WindowPositionGuard(QWidget* window) : QObject(window), m_window(window) {}

void WindowPositionGuard::Watch() {
  QWindow* handle = m_window != nullptr ? m_window->windowHandle() : nullptr;
  // Before the window is shown it may have no native handle. Show and WinIdChange call Watch
  // again, which moves the filter from any old handle to the new one.
  if (handle == nullptr || handle == m_handle) return;
  if (m_handle != nullptr) m_handle->removeEventFilter(this);
  m_handle = handle;
  m_handle->installEventFilter(this);
}

void WindowPositionGuard::Correct(QPoint truth) {
  if (m_handle == nullptr || m_window == nullptr || !m_window->isVisible()) return;
  // Only a differing position is written, so pointer moves do not call setPosition each time.
  if (m_handle->position() != truth) m_handle->setPosition(truth);
}

bool WindowPositionGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window) {
    switch (event->type()) {
      case QEvent::Show:
        m_bJustShown = true;
        Watch();
        break;
      case QEvent::WinIdChange: Watch(); break;
      default: break;
    }
  } else if (watched == m_handle && m_window != nullptr) {
    switch (event->type()) {
      case QEvent::Expose:
        // Once the manager has put a newly shown window in its frame, ask
        // again for the place it was given. Later, the manager's own moves
        // (a drag) are the truth, and only the pointer corrects.
        if (m_bJustShown && m_handle->isExposed()) {
          m_bJustShown = false;
          // m_bJustShown limits this correction to the first exposure after each Show.
          Correct(m_window->pos());
        }
        break;
      case QEvent::MouseMove:
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Both come from the window system: the difference is the window's place.
        Correct((mouse->globalPosition() - mouse->scenePosition()).toPoint());
        break;
      }
      default: break;
    }
  }
  // No event is consumed here: the base filter lets each one through.
  return QObject::eventFilter(watched, event);
}

void SurfaceDrag::Attach(QWidget* window, QWidget* surface) {
  if (window == nullptr || surface == nullptr) return;
  surface->installEventFilter(new SurfaceDrag(window, surface));
}

SurfaceDrag::SurfaceDrag(QWidget* window, QWidget* surface) : QObject(surface), m_window(window) {}

bool SurfaceDrag::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // A press of any other button clears the hold, so only a left press can start a drag.
      m_bHeld = mouse->button() == Qt::LeftButton;
      m_pressedAt = mouse->globalPosition();
      break;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (!m_bHeld) break;
      if (!(mouse->buttons() & Qt::LeftButton)) {
        m_bHeld = false;
        break;
      }
      // With a drag distance of 10 and a press at (0, 0), a move to (4, 5) sums to 9 and is
      // ignored, while a move to (6, 5) sums to 11 and starts the move.
      if ((mouse->globalPosition() - m_pressedAt).manhattanLength() < QApplication::startDragDistance()) break;
      m_bHeld = false;
      if (m_window != nullptr && m_window->windowHandle() != nullptr) m_window->windowHandle()->startSystemMove();
      break;
    }
    case QEvent::MouseButtonRelease: m_bHeld = false; break;
    default: break;
  }
  // Returning false lets the surface itself still receive every mouse event.
  return false;
}

}  // namespace dactyl::station
