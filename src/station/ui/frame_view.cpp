#include "station/ui/frame_view.h"

#include "station/core/bitmap_file.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "station/ui/skin.h"

namespace dactyl::station {

namespace {

// Lines run from their start up to, not including, their end; whatever
// falls outside the picture is left out.
void HorizontalLine(QImage& image, int row, int from, int to, QRgb color) {
  if (row < 0 || row >= image.height()) return;
  from = std::max(from, 0);
  to = std::min(to, image.width());
  auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
  for (int x = from; x < to; ++x) line[x] = color;
}

void VerticalLine(QImage& image, int column, int from, int to, QRgb color) {
  if (column < 0 || column >= image.width()) return;
  from = std::max(from, 0);
  to = std::min(to, image.height());
  for (int y = from; y < to; ++y) reinterpret_cast<QRgb*>(image.scanLine(y))[column] = color;
}

}  // namespace

CFrameView::CFrameView(QWidget* parent) : QWidget(parent), m_drawingArea(rect()) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFrameView::resizeEvent(QResizeEvent*) { m_drawingArea = rect(); }

void CFrameView::SetImageSizeLocked(int width, int height) {
  m_nImageWidth = width;
  m_nImageHeight = height;
  m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  m_bHasPixels = true;
}

void CFrameView::SetImageSize(int width, int height) {
  std::lock_guard<std::mutex> lock(m_mutex);
  SetImageSizeLocked(width, height);
}

void CFrameView::ShowImage(int width, int height, const unsigned char* pixels) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    SetImageSizeLocked(width, height);
    if (!m_pixels.empty()) std::memcpy(m_pixels.data(), pixels, m_pixels.size());
  }
  RefreshImage();
}

void CFrameView::ShowImage(int width, int height, std::vector<unsigned char>&& pixels) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nImageWidth = width;
    m_nImageHeight = height;
    pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    m_pixels = std::move(pixels);
    m_bHasPixels = true;
  }
  RefreshImage();
}

void CFrameView::RefreshImage() {
  RunOnUiThread(this, [this] {
    m_drawingArea = rect();
    update(m_drawingArea);
  });
}

void CFrameView::ClearImage() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nImageWidth = kEmptySize;
    m_nImageHeight = kEmptySize;
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_bHasPixels = false;
  }
  RefreshImage();
}

bool CFrameView::CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  width = m_nImageWidth;
  height = m_nImageHeight;
  if (!m_bHasPixels) return false;
  pixels = m_pixels;
  return true;
}

bool CFrameView::SaveBitmap(const QString& path) const {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  if (!CopyImage(width, height, pixels)) return false;
  return dactyl::station::SaveBitmap(pixels.data(), width, height, path.toStdString());
}

void CFrameView::paintEvent(QPaintEvent*) {
  const int W = m_drawingArea.width();
  const int H = m_drawingArea.height();
  if (W <= 0 || H <= 0) return;
  QImage off(W, H, QImage::Format_RGB32);
  off.fill(SurroundColor());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int width = m_bHasPixels ? m_nImageWidth : kEmptySize;
    const int height = m_bHasPixels ? m_nImageHeight : kEmptySize;
    const int x0 = (W - width) / 2;
    const int y0 = (H - height) / 2;
    const QRgb light = FrameLightColor().rgb();
    const QRgb dark = FrameDarkColor().rgb();
    // Top, bottom, left, right: the sides overwrite the corners.
    for (int k = 1; k <= 3; ++k) HorizontalLine(off, y0 - k, x0 - k, x0 + width + k, light);
    for (int j = 0; j <= 3; ++j) HorizontalLine(off, y0 + height + j, x0 - j, x0 + width + j + 1, light);
    for (int k = 1; k <= 3; ++k) VerticalLine(off, x0 - k, y0 - k, y0 + height + k, dark);
    for (int j = 0; j <= 3; ++j) VerticalLine(off, x0 + width + j, y0 - j, y0 + height + j, dark);
    if (m_bHasPixels) {
      // Rows and columns outside the picture are cut off.
      const int first_row = std::max(0, -y0);
      const int last_row = std::min(height, H - y0);
      const int first_col = std::max(0, -x0);
      const int last_col = std::min(width, W - x0);
      for (int row = first_row; row < last_row; ++row) {
        const unsigned char* src = m_pixels.data() + static_cast<std::size_t>(row) * width;
        auto* dst = reinterpret_cast<QRgb*>(off.scanLine(y0 + row));
        for (int col = first_col; col < last_col; ++col) {
          dst[x0 + col] = qRgb(src[col], src[col], src[col]);
        }
      }
    }
  }
  QPainter painter(this);
  painter.drawImage(m_drawingArea.topLeft(), off);
}

}  // namespace dactyl::station
