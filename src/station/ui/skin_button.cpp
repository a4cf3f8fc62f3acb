#include "station/ui/skin_button.h"

#include <QMouseEvent>

#include "station/ui/skin.h"

namespace dactyl::station {

CSkinButtonBase::CSkinButtonBase(QWidget* parent) : QWidget(parent) {}

void CSkinButtonBase::SetState(int state) {
  m_nState.store(state);
  RunOnUiThread(this, [this] { update(); });
}

void CSkinButtonBase::mousePressEvent(QMouseEvent* event) {
  if (m_nState.load() == kStateDisabled || event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_bPressed = true;  // Qt holds the mouse for this widget until the release
  update();
  event->accept();
}

void CSkinButtonBase::mouseReleaseEvent(QMouseEvent* event) {
  if (m_nState.load() == kStateDisabled || event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  m_bPressed = false;
  update();
  // Left and top edges inside, right and bottom edges outside.
  const QPointF at = event->position();
  m_bReleasedInside = at.x() >= 0 && at.y() >= 0 && at.x() < width() && at.y() < height();
  event->accept();
  if (m_bReleasedInside && m_pClickRoutine != nullptr) m_pClickRoutine();
}

}  // namespace dactyl::station
