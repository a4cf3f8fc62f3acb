#include "station/ui/skin_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CSkinButtonBase::CSkinButtonBase(QWidget* parent) : QWidget(parent) { FollowState(); }

void CSkinButtonBase::SetState(int state) {
  m_nState = state;
  FollowState();
  update();
}

void CSkinButtonBase::FollowState() {
  const bool enabled = m_nState != kStateDisabled;
  // Tab passes over a disabled button; one that has the focus keeps it, so
  // the operator finds it where it was once it is enabled again.
  setFocusPolicy(enabled ? Qt::TabFocus : Qt::NoFocus);
  if (!enabled && m_bSpaceHeld) {
    m_bSpaceHeld = false;
    m_bPressed = false;
  }
}

void CSkinButtonBase::mousePressEvent(QMouseEvent* event) {
  if (m_nState == kStateDisabled || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_bPressed = true;  // Qt holds the mouse for this widget until the release
  update();
  event->accept();
}

void CSkinButtonBase::mouseReleaseEvent(QMouseEvent* event) {
  if (m_nState == kStateDisabled || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  m_bPressed = false;
  update();
  // Left and top edges inside, right and bottom edges outside.
  const QPointF at = event->position();
  m_bReleasedInside = at.x() >= 0 && at.y() >= 0 && at.x() < width() && at.y() < height();
  event->accept();
  if (m_bReleasedInside) Clicked();
}

void CSkinButtonBase::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    // Held down, the key repeats: only the first press counts.
    if (!event->isAutoRepeat() && m_nState != kStateDisabled) {
      m_bSpaceHeld = true;
      m_bPressed = true;
      update();
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CSkinButtonBase::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat() && m_bSpaceHeld) {
      m_bSpaceHeld = false;
      m_bPressed = false;
      update();
      m_bReleasedInside = true;
      if (m_nState != kStateDisabled) Clicked();
    }
    event->accept();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void CSkinButtonBase::Clicked() {
  // A copy: the routine may give the button a new one, or close its window.
  const ClickRoutine routine = m_pClickRoutine;
  if (routine) routine();
}

void CSkinButtonBase::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void CSkinButtonBase::focusOutEvent(QFocusEvent* event) {
  // The space bar let go elsewhere presses nothing.
  if (m_bSpaceHeld) {
    m_bSpaceHeld = false;
    m_bPressed = false;
  }
  update();
  QWidget::focusOutEvent(event);
}

void CSkinButtonBase::PaintFocusMark(QPainter& painter, const QRectF& face, qreal x_radius, qreal y_radius) const {
  if (!hasFocus()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(FocusColor(), 2.0, Qt::SolidLine));
  painter.drawRoundedRect(face, x_radius, y_radius);
  painter.restore();
}

}  // namespace dactyl::station
