// Plain boxes in window pixels: what the look computes and the windows only
// place and paint.
#pragma once

namespace dactyl::station::look {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool shown = true;
  int right() const { return x + width - 1; }  // the last column inside
  int bottom() const { return y + height - 1; }
  bool Intersects(const Box& other) const {
    return x < other.x + other.width && other.x < x + width && y < other.y + other.height && other.y < y + height;
  }
  bool Contains(const Box& other) const {
    return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
  }
};

inline Box FromCorners(int left, int top, int right, int bottom) {
  return Box{left, top, right - left + 1, bottom - top + 1};
}

}  // namespace dactyl::station::look
