// The image view's model and picture, the same in both windows: the last
// 8-bit grey image, pixel for pixel (no scaling), centred in the view inside
// a blue frame. Touched on the UI thread only, like every control.
#pragma once

#include <cstdint>
#include <vector>

namespace dactyl::station::look {

class ShownImage {
 public:
  // The frame's size before any image or sensor size is known.
  static constexpr int kEmptySize = 160;

  // The sensor's size: an image of width x height, all black.
  void SetSize(int width, int height);
  // Takes `pixels` over (row by row, top row first; no copy); a buffer
  // shorter than width x height is filled up with black.
  void Show(int width, int height, std::vector<unsigned char> pixels);
  // No image any more: the frame keeps its size and shows black inside, as
  // it does before the first image.
  void Clear();

  bool HasPixels() const { return m_hasPixels; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const std::vector<unsigned char>& Pixels() const { return m_pixels; }
  // The image (for saving it): false while there is none.
  bool Copy(int& width, int& height, std::vector<unsigned char>& pixels) const;

 private:
  int m_width = kEmptySize;
  int m_height = kEmptySize;
  bool m_hasPixels = false;
  std::vector<unsigned char> m_pixels;
};

// The frame's colours and the colour around it (0xRRGGBB).
constexpr std::uint32_t kFrameLight = 0x3E3EF7;
constexpr std::uint32_t kFrameDark = 0x05058B;
constexpr std::uint32_t kFrameSurround = 0xE2E6EC;

// The view's whole picture, width x height pixels of 0xRRGGBB, row by row:
// the surround, the frame three pixels wide around the image's place and the
// image (black while there is none); what falls outside the view is cut off.
std::vector<std::uint32_t> PaintImageFrame(int width, int height, const ShownImage& image);

}  // namespace dactyl::station::look
