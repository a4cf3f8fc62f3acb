// A progress bar of whole steps: a groove that fills from the left and ends
// in an arrow head, and the text "position / step count" until it is full.
// It paints the look's plan of the bar; touched on the UI thread only.
#pragma once

#include <QRect>
#include <QWidget>

namespace dactyl::station {

class CArrowProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit CArrowProgressBar(QWidget* parent = nullptr);

  void SetPos(int position);
  void SetStepCount(int steps);
  int Pos() const { return m_nPosition; }
  int StepCount() const { return m_nStepCount; }

  // Where the text goes now.
  QRect TextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nStepCount = 8;
  int m_nPosition = 0;
};

}  // namespace dactyl::station
