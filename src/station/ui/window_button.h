// The title strip's round buttons that close and minimise the window: a
// 256 x 256 bitmap stretched to the button, a second bitmap while pressed,
// no caption. The two differ only in their pictures, which their role picks.
#pragma once

#include "station/ui/skin_button.h"

namespace dactyl::station {

class CWindowButton : public CSkinButtonBase {
  Q_OBJECT
 public:
  enum class Role { kClose, kMinimize };

  explicit CWindowButton(Role role, QWidget* parent = nullptr);
  Role ButtonRole() const { return m_role; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A double click does not press the button again (only its release counts).
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Role m_role;
};

}  // namespace dactyl::station
