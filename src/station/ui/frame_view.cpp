/*
 * Keeps the shown grey image in a ShownImage and paints it through the look. paintEvent asks the
 * look for a 32-bit picture the size of the widget, makes every pixel opaque and draws it. The
 * setters only change the stored image and schedule a repaint. Saving works from a copy of the
 * image.
 */
#include "station/ui/frame_view.h"

#include <QImage>
#include <QPainter>

#include <cstring>

#include "station/core/bitmap_file.h"

namespace dactyl::station {

CFrameView::CFrameView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CFrameView::SetImageSize(int width, int height) {
  m_image.SetSize(width, height);
  update();
}

void CFrameView::ShowImage(int width, int height, const unsigned char* pixels) {
  // The byte count is computed in std::size_t rather than int; with a zero size nothing is read
  // from pixels.
  std::vector<unsigned char> copy(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!copy.empty()) std::memcpy(copy.data(), pixels, copy.size());
  ShowImage(width, height, std::move(copy));
}

void CFrameView::ShowImage(int width, int height, std::vector<unsigned char>&& pixels) {
  m_image.Show(width, height, std::move(pixels));
  update();
}

void CFrameView::RefreshImage() { update(); }

void CFrameView::ClearImage() {
  m_image.Clear();
  update();
}

bool CFrameView::CopyImage(int& width, int& height, std::vector<unsigned char>& pixels) const {
  return m_image.Copy(width, height, pixels);
}

bool CFrameView::SaveBitmap(const QString& path) const {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  if (!CopyImage(width, height, pixels)) return false;
  return dactyl::station::SaveBitmap(pixels.data(), width, height, path.toStdString());
}

void CFrameView::paintEvent(QPaintEvent*) {
  const int W = width();
  const int H = height();
  // A widget with no area, such as one sized 0 x 0, paints nothing.
  if (W <= 0 || H <= 0) return;
  std::vector<std::uint32_t> picture = look::PaintImageFrame(W, H, m_image);
  for (std::uint32_t& pixel : picture) pixel |= 0xFF000000u;  // opaque, as Qt keeps RGB32
  const QImage off(reinterpret_cast<const uchar*>(picture.data()), W, H, W * 4, QImage::Format_RGB32);
  QPainter painter(this);
  painter.drawImage(0, 0, off);
}

}  // namespace dactyl::station
