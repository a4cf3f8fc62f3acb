/*
 * Grid keeps width × height values in one vector, row by row, and addresses them as y * width + x.
 * at does no bounds check, so callers test contains first or use clamped, which repeats the edge
 * pixels. sample_bilinear blends the four neighbours of a point.
 */
#pragma once
// A plain row-major 2-D array, the working format of every image stage here.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace dactyl::sim {

template <typename T>
struct Grid {
  int width = 0;
  int height = 0;
  std::vector<T> data;

  Grid() = default;
  Grid(int w, int h, T fill = T{})
      : width(w), height(h), data(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

  T& at(int x, int y) { return data[static_cast<std::size_t>(y) * width + x]; }
  const T& at(int x, int y) const { return data[static_cast<std::size_t>(y) * width + x]; }
  bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  T clamped(int x, int y) const { return at(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1)); }
  bool empty() const { return data.empty(); }
};

// Bilinear sample; points outside the grid take `outside`.
inline float sample_bilinear(const Grid<float>& g, double x, double y, float outside) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const int ix = static_cast<int>(fx);
  const int iy = static_cast<int>(fy);
  // Both neighbours must lie inside, so with width 10 the point x = 8.5 is sampled, while x = 9.0
  // takes outside.
  if (ix < 0 || iy < 0 || ix + 1 >= g.width || iy + 1 >= g.height) return outside;
  const auto tx = static_cast<float>(x - fx);
  const auto ty = static_cast<float>(y - fy);
  const float* row0 = &g.data[static_cast<std::size_t>(iy) * g.width + ix];
  const float* row1 = row0 + g.width;
  const float top = row0[0] + (row0[1] - row0[0]) * tx;
  const float bottom = row1[0] + (row1[1] - row1[0]) * tx;
  // Example: rows 0, 10 and 0, 20 at tx = ty = 0.5 give top 5 and bottom 10, so the result is 7.5.
  return top + (bottom - top) * ty;
}

}  // namespace dactyl::sim
