// The title strip's round button that minimises the window: a 256 x 256 bitmap stretched
// to the button, a second bitmap while pressed. No caption.
#pragma once

#include "station/ui/skin_button.h"

namespace dactyl::station {

class CMinimizeWindowButton : public CSkinButtonBase {
  Q_OBJECT
 public:
  explicit CMinimizeWindowButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A double click does not press the button again (only its release counts).
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace dactyl::station
