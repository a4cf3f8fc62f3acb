// A progress bar of whole steps: a groove that fills from the left and ends
// in an arrow head, and the text "position / step count" until it is full.
#pragma once

#include <QRect>
#include <QWidget>

#include <atomic>

namespace dactyl::station {

class CArrowProgressBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBandHeight = 42;

  explicit CArrowProgressBar(QWidget* parent = nullptr);

  // Both are safe from any thread; the bar repaints on the UI thread.
  void SetPos(int position);
  void SetStepCount(int steps);
  int Pos() const { return m_nPosition.load(); }
  int StepCount() const { return m_nStepCount.load(); }

  // Where the text goes, from the bar's width and height.
  QRect TextRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::atomic<int> m_nStepCount{8};
  std::atomic<int> m_nPosition{0};
};

}  // namespace dactyl::station
