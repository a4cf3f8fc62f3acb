// What the three skinned buttons share: the state (0 enabled, 2 disabled), the
// pressed look while the left button (or the space bar) is held on it, the
// click routine called when it is let go on it, and the keyboard: an enabled
// button takes the focus with Tab, shows it, and the space bar presses it.
#pragma once

#include <QWidget>

#include <functional>

class QPainter;

namespace dactyl::station {

// What a click does: the window that owns the button forwards it to its own
// routine (a plain function, or a call on the window itself).
using ClickRoutine = std::function<void()>;

class CSkinButtonBase : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStateEnabled = 0;
  static constexpr int kStateDisabled = 2;

  explicit CSkinButtonBase(QWidget* parent = nullptr);

  // The button repaints, and takes the focus with Tab only while enabled.
  void SetState(int state);
  int State() const { return m_nState; }
  void SetClickRoutine(ClickRoutine routine) { m_pClickRoutine = std::move(routine); }
  bool IsPressed() const { return m_bPressed; }
  bool ReleasedInside() const { return m_bReleasedInside; }

  // The colour of the focus mark.
  static QColor FocusColor() { return QColor(18, 128, 196); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The focus mark, when the button has the focus: a ring inside `face`
  // with corners of the given radii.
  void PaintFocusMark(QPainter& painter, const QRectF& face, qreal x_radius, qreal y_radius) const;

 private:
  void FollowState();
  void Clicked();

  int m_nState = kStateEnabled;
  bool m_bPressed = false;
  bool m_bSpaceHeld = false;
  bool m_bReleasedInside = false;
  ClickRoutine m_pClickRoutine;
};

}  // namespace dactyl::station
