// The fingerprint image view: paints the look's picture of the shown image
// (the last 8-bit grey image, pixel for pixel, centred inside a blue frame).
// Like every control it is touched on the UI thread only.
#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

#include "station/look/shown_image.h"

namespace dactyl::station {

class CFrameView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEmptySize = look::ShownImage::kEmptySize;

  explicit CFrameView(QWidget* parent = nullptr);

  // Stores the size and makes a new pixel buffer of width x height bytes (zero).
  void SetImageSize(int width, int height);
  // Copies width x height grey bytes (row by row, top row first) and repaints.
  void ShowImage(int width, int height, const unsigned char* pixels);
  // Takes `pixels` over as the image (no copy); a buffer shorter than
  // width x height is filled up with zero.
  void ShowImage(int width, int height, std::vector<unsigned char>&& pixels);
  // Repaints at the view's size.
  void RefreshImage();
  // No image: the frame keeps its size, black inside; repaint.
  void ClearImage();

  // The shown image (for saving it): false while the view is empty.
  bool CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const;
  // Saves the shown image as an 8-bit grey bitmap, atomically; false when the
  // view is empty or the file could not be written.
  bool SaveBitmap(const QString& path) const;

  // The frame's colours, and the colour around it.
  static QColor FrameLightColor() { return QColor::fromRgb(look::kFrameLight); }
  static QColor FrameDarkColor() { return QColor::fromRgb(look::kFrameDark); }
  static QColor SurroundColor() { return QColor::fromRgb(look::kFrameSurround); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  look::ShownImage m_image;
};

}  // namespace dactyl::station
