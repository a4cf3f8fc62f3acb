// The fingerprint image view: the last 8-bit grey image, pixel for pixel
// (no scaling), centred in the view inside a blue frame. ShowImage,
// SetImageSize, ClearImage and RefreshImage are safe from any thread: the
// image is kept under a lock and the repaint is queued to the UI thread.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <mutex>
#include <vector>

namespace dactyl::station {

class CFrameView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEmptySize = 160;

  explicit CFrameView(QWidget* parent = nullptr);

  // Stores the size and makes a new pixel buffer of width x height bytes (zero).
  void SetImageSize(int width, int height);
  // Copies width x height grey bytes (row by row, top row first) and repaints.
  void ShowImage(int width, int height, const unsigned char* pixels);
  // Takes `pixels` over as the image (no copy); a buffer shorter than
  // width x height is filled up with zero.
  void ShowImage(int width, int height, std::vector<unsigned char>&& pixels);
  // The drawing area becomes the view's rectangle; repaint.
  void RefreshImage();
  // Back to the empty 160 x 160 frame; repaint.
  void ClearImage();

  // The shown image (for saving it): false while the view is empty.
  bool CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const;
  // Saves the shown image as an 8-bit grey bitmap, atomically; false when the
  // view is empty or the file could not be written. Safe from any thread.
  bool SaveBitmap(const QString& path) const;

  // The frame's colours, and the colour around it.
  static QColor FrameLightColor() { return QColor(62, 62, 247); }
  static QColor FrameDarkColor() { return QColor(5, 5, 139); }
  static QColor SurroundColor() { return QColor(226, 230, 236); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SetImageSizeLocked(int width, int height);

  mutable std::mutex m_mutex;
  int m_nImageWidth = kEmptySize;
  int m_nImageHeight = kEmptySize;
  bool m_bHasPixels = false;
  std::vector<unsigned char> m_pixels;
  QRect m_drawingArea;  // UI thread only
};

}  // namespace dactyl::station
