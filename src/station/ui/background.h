// A strip of the window (title or bottom) drawn with a steel bitmap stretched
// over the whole control.
#pragma once

#include <QWidget>

namespace dactyl::station {

class CBackground : public QWidget {
  Q_OBJECT
 public:
  explicit CBackground(QWidget* parent = nullptr);

  // 0: the title strip's bitmap; 1: the alternate (bottom strip) bitmap.
  void SetAppearance(int appearance);
  int Appearance() const { return m_nAppearance; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nAppearance = 0;
};

}  // namespace dactyl::station
