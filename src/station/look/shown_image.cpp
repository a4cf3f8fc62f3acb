/*
 * Keeps the last grey image with its size and turns it into the view's 0xRRGGBB picture. SetSize,
 * Show and Clear change the model, Copy hands it out for saving, and PaintImageFrame reads it to
 * centre the image and draw the frame. Clear keeps the width and height, so the frame stays in
 * place when the pixels go.
 */
#include "station/look/shown_image.h"

#include <algorithm>

namespace dactyl::station::look {

void ShownImage::SetSize(int width, int height) {
  m_width = width;
  m_height = height;
  m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  m_hasPixels = true;
}

void ShownImage::Show(int width, int height, std::vector<unsigned char> pixels) {
  m_width = width;
  m_height = height;
  // Resizing also cuts a longer buffer down, so after Show the pixels hold exactly width x height
  // bytes.
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  m_pixels = std::move(pixels);
  m_hasPixels = true;
}

void ShownImage::Clear() {
  m_pixels.clear();
  // With HasPixels false, PaintImageFrame paints black and never indexes this now empty buffer.
  m_pixels.shrink_to_fit();
  m_hasPixels = false;
}

bool ShownImage::Copy(int& width, int& height, std::vector<unsigned char>& pixels) const {
  // The size is handed out even when there is no image.
  width = m_width;
  height = m_height;
  if (!m_hasPixels) return false;
  pixels = m_pixels;
  return true;
}

std::vector<std::uint32_t> PaintImageFrame(int W, int H, const ShownImage& image) {
  if (W <= 0 || H <= 0) return {};
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), kFrameSurround);
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)];
  };
  // Lines run from their start up to, not including, their end.
  const auto across = [&](int row, int from, int to, std::uint32_t colour) {
    if (row < 0 || row >= H) return;
    for (int x = std::max(from, 0); x < std::min(to, W); ++x) at(x, row) = colour;
  };
  const auto down = [&](int column, int from, int to, std::uint32_t colour) {
    if (column < 0 || column >= W) return;
    for (int y = std::max(from, 0); y < std::min(to, H); ++y) at(column, y) = colour;
  };
  const int width = image.Width();
  const int height = image.Height();
  // For example, a view 200 wide and an image 160 wide give x0 = 20, so the image fills columns 20
  // to 179. An image wider than the view gives a negative x0 and is cut on both sides.
  const int x0 = (W - width) / 2;
  const int y0 = (H - height) / 2;
  // Top, bottom, left, right: the sides overwrite the corners.
  for (int k = 1; k <= 3; ++k) across(y0 - k, x0 - k, x0 + width + k, kFrameLight);
  for (int j = 0; j <= 3; ++j) across(y0 + height + j, x0 - j, x0 + width + j + 1, kFrameLight);
  for (int k = 1; k <= 3; ++k) down(x0 - k, y0 - k, y0 + height + k, kFrameDark);
  for (int j = 0; j <= 3; ++j) down(x0 + width + j, y0 - j, y0 + height + j, kFrameDark);
  const std::vector<unsigned char>& pixels = image.Pixels();
  // Only the rows and columns that land inside the view are painted. Row starts at -y0 when the
  // image begins above the view.
  for (int row = std::max(0, -y0); row < std::min(height, H - y0); ++row) {
    for (int col = std::max(0, -x0); col < std::min(width, W - x0); ++col) {
      const std::uint32_t g =
          image.HasPixels() ? pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + col] : 0;
      // The grey level goes into red, green and blue alike.
      at(x0 + col, y0 + row) = (g << 16) | (g << 8) | g;
    }
  }
  return picture;
}

}  // namespace dactyl::station::look
