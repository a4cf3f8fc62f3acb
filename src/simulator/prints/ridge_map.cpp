/*
 * Turns a raw grey sensor picture into a RidgeMap in one fixed sequence. A 3x3 median removes
 * stuck pixels, and local mean and deviation over 17 x 17 windows normalise the picture. Smoothed
 * Sobel structure tensors give orientation and coherence, and 8 x 8 blocks with enough contrast
 * and coherence are kept as the finger. A distance transform then measures depth inside the
 * finger, and an autocorrelation along ridge normals gives the period. Each stage reads only
 * results of earlier stages, which is why analyse_ridges fills the fields in this order.
 */
#include "simulator/prints/ridge_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// 3x3 median: isolated stuck-dark or stuck-bright sensor pixels disappear
// without blurring the ridges. A fixed exchange network of 19 steps finds the
// median of nine values.
Grid<float> median3(const std::uint8_t* grey, int w, int h) {
  Grid<float> out(w, h);
  // Orders a pair in place so that a ends with the smaller value; every step of the network below
  // is one such compare-exchange.
  auto sort2 = [](std::uint8_t& a, std::uint8_t& b) {
    const std::uint8_t lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
  };
  std::array<std::uint8_t, 9> p{};
  for (int y = 0; y < h; ++y) {
    // Rows above and below are clamped to the picture, and columns likewise on the next lines, so
    // a corner pixel's window holds the corner itself four times.
    const std::uint8_t* rows[3] = {grey + static_cast<std::size_t>(std::max(y - 1, 0)) * w,
                                   grey + static_cast<std::size_t>(y) * w,
                                   grey + static_cast<std::size_t>(std::min(y + 1, h - 1)) * w};
    for (int x = 0; x < w; ++x) {
      const int xs[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) p[r * 3 + c] = rows[r][xs[c]];
      sort2(p[1], p[2]);
      sort2(p[4], p[5]);
      sort2(p[7], p[8]);
      sort2(p[0], p[1]);
      sort2(p[3], p[4]);
      sort2(p[6], p[7]);
      sort2(p[1], p[2]);
      sort2(p[4], p[5]);
      sort2(p[7], p[8]);
      sort2(p[0], p[3]);
      sort2(p[5], p[8]);
      sort2(p[4], p[7]);
      sort2(p[3], p[6]);
      sort2(p[1], p[4]);
      sort2(p[2], p[5]);
      sort2(p[4], p[7]);
      sort2(p[4], p[2]);
      sort2(p[6], p[4]);
      sort2(p[4], p[2]);
      // The value kept is the middle slot p[4], stored as a float for the later stages.
      out.at(x, y) = p[4];
    }
  }
  return out;
}

// Mean over a (2r+1)^2 window, shrunk at the image edges.
Grid<float> box_mean(const Grid<float>& in, int r) {
  const int w = in.width;
  const int h = in.height;
  // Summed-area table with an extra zero row and column, so S(x, y) is the sum of all pixels left
  // of x and above y and the top and left edges need no special case.
  std::vector<double> sum(static_cast<std::size_t>(w + 1) * (h + 1), 0.0);
  auto S = [&](int x, int y) -> double& { return sum[static_cast<std::size_t>(y) * (w + 1) + x]; };
  for (int y = 0; y < h; ++y) {
    double row = 0;
    for (int x = 0; x < w; ++x) {
      row += in.at(x, y);
      // Each cell adds its row's running sum to the cell above it.
      S(x + 1, y + 1) = S(x + 1, y) + row;
    }
  }
  Grid<float> out(w, h);
  for (int y = 0; y < h; ++y) {
    const int y0 = std::max(0, y - r);
    const int y1 = std::min(h, y + r + 1);
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(0, x - r);
      const int x1 = std::min(w, x + r + 1);
      // Inclusion-exclusion over four corners gives the window sum in constant time, whatever r
      // is.
      const double total = S(x1, y1) - S(x0, y1) - S(x1, y0) + S(x0, y0);
      // Dividing by the clipped window's own area keeps edge values a mean of the pixels present:
      // with r = 8 the pixel (0, 0) averages 9 x 9 = 81 pixels, not 289.
      out.at(x, y) = static_cast<float>(total / ((x1 - x0) * (y1 - y0)));
    }
  }
  return out;
}

// Used with box_mean to get the local mean of squares, from which the local variance is mean_sq
// minus mean squared.
Grid<float> square(const Grid<float>& in) {
  Grid<float> out = in;
  for (auto& v : out.data) v *= v;
  return out;
}

// Blocks that show ridges: enough contrast relative to the best-contrasted
// part of the picture, and a dominant direction.
Grid<std::uint8_t> find_blocks(const Grid<float>& image, const Grid<float>& coherence) {
  const int k = RidgeMap::kBlock;
  // The block grid rounds up, so a partial block at the right or bottom still gets a cell: a 100 x
  // 60 picture gives 13 x 8 blocks.
  const int bw = (image.width + k - 1) / k;
  const int bh = (image.height + k - 1) / k;
  Grid<float> spread(bw, bh);
  Grid<float> coh(bw, bh);
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      double s = 0, s2 = 0, c = 0;
      int n = 0;
      for (int y = by * k; y < std::min(image.height, by * k + k); ++y) {
        for (int x = bx * k; x < std::min(image.width, bx * k + k); ++x) {
          const double v = image.at(x, y);
          s += v;
          s2 += v * v;
          c += coherence.at(x, y);
          ++n;
        }
      }
      // Standard deviation of the median-filtered grey values; max(0, ...) guards against a
      // slightly negative variance from rounding. n counts only pixels present, so edge blocks
      // average what they hold.
      spread.at(bx, by) = static_cast<float>(std::sqrt(std::max(0.0, s2 / n - (s / n) * (s / n))));
      coh.at(bx, by) = static_cast<float>(c / n);
    }
  }
  std::vector<float> sorted = spread.data;
  std::sort(sorted.begin(), sorted.end());
  // Contrast at the 90th percentile, index floor(0.9 * (N - 1)): with 100 blocks that is index 89,
  // so a few very contrasty blocks do not set the scale.
  const float strong = sorted[static_cast<std::size_t>(0.9 * static_cast<double>(sorted.size() - 1))];
  // A block needs more than 22 % of that contrast and more than 3 grey levels at least, so a
  // nearly flat picture yields no finger.
  const float limit = std::max(0.22f * strong, 3.0f);

  Grid<std::uint8_t> blocks(bw, bh);
  for (std::size_t i = 0; i < blocks.data.size(); ++i)
    blocks.data[i] = spread.data[i] > limit && coh.data[i] > 0.3f ? 1 : 0;

  // Close small gaps (cores and deltas have little coherence) and drop specks.
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass reads only the old grid and writes a copy, so the outcome does not depend on scan
    // order.
    Grid<std::uint8_t> next = blocks;
    for (int by = 0; by < bh; ++by) {
      for (int bx = 0; bx < bw; ++bx) {
        int around = 0;
        int cells = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            // Neighbours outside the grid are not counted: cells is 8 inside, 5 on an edge, 3 in a
            // corner.
            if ((dx == 0 && dy == 0) || !blocks.contains(bx + dx, by + dy)) continue;
            ++cells;
            around += blocks.at(bx + dx, by + dy);
          }
        }
        // Fill when at least 5/8 of the existing neighbours are set and the block has half the
        // required contrast: 5 of 8 inside, 2 of 3 in a corner.
        if (!blocks.at(bx, by) && around * 8 >= cells * 5 && spread.at(bx, by) > 0.5f * limit) next.at(bx, by) = 1;
        // Drop a block with at most a quarter of its neighbours set: 2 of 8 inside, 1 of 5 on an
        // edge, none in a corner.
        if (blocks.at(bx, by) && around * 8 <= cells * 2) next.at(bx, by) = 0;
      }
    }
    blocks = std::move(next);
  }

  // Keep the largest connected area: the finger.
  Grid<int> label(bw, bh, 0);
  int best_label = 0;
  int best_size = 0;
  int next_label = 0;
  // Four-connected flood fill with an explicit stack; a block is labelled when pushed, so it is
  // never pushed twice and size counts each block once.
  std::vector<std::pair<int, int>> stack;
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      if (!blocks.at(bx, by) || label.at(bx, by)) continue;
      ++next_label;
      int size = 0;
      stack.push_back({bx, by});
      label.at(bx, by) = next_label;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        ++size;
        const int nx[4] = {cx + 1, cx - 1, cx, cx};
        const int ny[4] = {cy, cy, cy + 1, cy - 1};
        for (int i = 0; i < 4; ++i) {
          if (blocks.contains(nx[i], ny[i]) && blocks.at(nx[i], ny[i]) && !label.at(nx[i], ny[i])) {
            label.at(nx[i], ny[i]) = next_label;
            stack.push_back({nx[i], ny[i]});
          }
        }
      }
      // The strict comparison keeps the first area in scan order when two are equally large.
      if (size > best_size) {
        best_size = size;
        best_label = next_label;
      }
    }
  }
  // With no finger block at all best_label stays 0 and every block comes back 0.
  for (std::size_t i = 0; i < blocks.data.size(); ++i)
    blocks.data[i] = label.data[i] == best_label && best_label ? 1 : 0;
  return blocks;
}

// City-block distance of every pixel to the nearest background pixel, treating
// the outside of the picture as background.
Grid<std::uint8_t> inside_distance(const Grid<std::uint8_t>& blocks, int w, int h) {
  const int k = RidgeMap::kBlock;
  Grid<int> d(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d.at(x, y) = blocks.at(x / k, y / k) ? 1 << 20 : 0;
  // Forward pass over left and upper neighbours plus one, a neighbour beyond the picture counting
  // as background.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int v = d.at(x, y);
      v = std::min(v, (x > 0 ? d.at(x - 1, y) : 0) + 1);
      v = std::min(v, (y > 0 ? d.at(x, y - 1) : 0) + 1);
      d.at(x, y) = v;
    }
  }
  // Backward pass over right and lower neighbours; the two sweeps together give the exact
  // city-block distance.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = w - 1; x >= 0; --x) {
      int v = d.at(x, y);
      v = std::min(v, (x + 1 < w ? d.at(x + 1, y) : 0) + 1);
      v = std::min(v, (y + 1 < h ? d.at(x, y + 1) : 0) + 1);
      d.at(x, y) = v;
    }
  }
  Grid<std::uint8_t> out(w, h);
  for (std::size_t i = 0; i < out.data.size(); ++i)
    out.data[i] = static_cast<std::uint8_t>(std::min(d.data[i] == 0 ? 0 : d.data[i] - 1, 255));
  return out;
}

// Ridge period from the autocorrelation of the normalised picture along the
// ridge normals of well-oriented finger pixels.
double estimate_period(const RidgeMap& m) {
  constexpr int kMaxLag = 20;
  std::array<double, kMaxLag + 1> corr{};
  std::array<int, kMaxLag + 1> count{};
  const int w = m.normalized.width;
  const int h = m.normalized.height;
  // Rays start only from every third pixel each way, at least 4 deep in the finger and with
  // coherence of at least 0.5.
  for (int y = 0; y < h; y += 3) {
    for (int x = 0; x < w; x += 3) {
      if (m.inside.at(x, y) < 4 || m.coherence.at(x, y) < 0.5f) continue;
      const double theta = m.orientation.at(x, y);
      // Unit normal to the ridge direction, so the ray crosses ridges rather than following one.
      const double nx = -std::sin(theta);
      const double ny = std::cos(theta);
      const double v0 = m.normalized.at(x, y);
      // Lags 0 and 1 are never sampled; a ray stops at the first lag whose nearest pixel is
      // outside the picture or in background, so its later lags are not counted.
      for (int lag = 2; lag <= kMaxLag; ++lag) {
        const double sx = x + nx * lag;
        const double sy = y + ny * lag;
        const int ix = static_cast<int>(std::floor(sx + 0.5));
        const int iy = static_cast<int>(std::floor(sy + 0.5));
        if (!m.inside.contains(ix, iy) || m.inside.at(ix, iy) == 0) break;
        corr[static_cast<std::size_t>(lag)] += v0 * sample_bilinear(m.normalized, sx, sy, 0.0f);
        ++count[static_cast<std::size_t>(lag)];
      }
    }
  }
  std::array<double, kMaxLag + 1> c{};
  for (int lag = 2; lag <= kMaxLag; ++lag) {
    const auto i = static_cast<std::size_t>(lag);
    // A lag with 20 or fewer samples counts as 0, which the peak search treats as not positive.
    c[i] = count[i] > 20 ? corr[i] / count[i] : 0.0;
  }
  // The first peak after the autocorrelation has gone negative.
  int lag = 2;
  while (lag < kMaxLag && c[static_cast<std::size_t>(lag)] > 0) ++lag;
  int best = -1;
  // Stopping before kMaxLag keeps c[i + 1] inside the array.
  for (; lag < kMaxLag; ++lag) {
    const auto i = static_cast<std::size_t>(lag);
    if (c[i] > 0 && c[i] >= c[i - 1] && c[i] >= c[i + 1]) {
      best = lag;
      break;
    }
  }
  // No peak gives 0, the period RidgeMap uses for no finger.
  if (best < 0) return 0;
  const auto i = static_cast<std::size_t>(best);
  const double denom = c[i - 1] - 2 * c[i] + c[i + 1];
  // A parabola through the peak and its neighbours refines the lag; a denominator of 0 or more
  // gives no shift. Example: c = 0.2, 0.5, 0.4 at lags 9, 10, 11 gives denom -0.4, shift 0.25,
  // period 10.25.
  const double shift = denom < 0 ? std::clamp(0.5 * (c[i - 1] - c[i + 1]) / denom, -0.5, 0.5) : 0.0;
  return best + shift;
}

}  // namespace

RidgeMap analyse_ridges(const std::uint8_t* grey, int width, int height) {
  RidgeMap m;
  const Grid<float> image = median3(grey, width, height);

  const Grid<float> mean = box_mean(image, 8);
  const Grid<float> mean_sq = box_mean(square(image), 8);
  m.normalized = Grid<float>(width, height);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    const float dev = std::sqrt(std::max(0.0f, mean_sq.data[i] - mean.data[i] * mean.data[i]));
    // Adding 2 to the deviation keeps near-flat areas from being blown up: with deviation 0 a
    // pixel 4 above its mean becomes 2.
    m.normalized.data[i] = (image.data[i] - mean.data[i]) / (dev + 2.0f);
  }

  // Structure tensor of the gradients, averaged twice over 15 x 15 windows.
  Grid<float> gxx(width, height), gyy(width, height), gxy(width, height);
  const auto& n = m.normalized;
  for (int y = 0; y < height; ++y) {
    const int ym = std::max(y - 1, 0);
    const int yp = std::min(y + 1, height - 1);
    for (int x = 0; x < width; ++x) {
      const int xm = std::max(x - 1, 0);
      const int xp = std::min(x + 1, width - 1);
      // Sobel gradients with border pixels repeated, so the picture edge adds no step.
      const float gx =
          (n.at(xp, ym) + 2 * n.at(xp, y) + n.at(xp, yp)) - (n.at(xm, ym) + 2 * n.at(xm, y) + n.at(xm, yp));
      const float gy =
          (n.at(xm, yp) + 2 * n.at(x, yp) + n.at(xp, yp)) - (n.at(xm, ym) + 2 * n.at(x, ym) + n.at(xp, ym));
      // Products of gradients are averaged rather than angles, so opposite gradients on the two
      // flanks of a ridge add up instead of cancelling.
      gxx.at(x, y) = gx * gx;
      gyy.at(x, y) = gy * gy;
      gxy.at(x, y) = gx * gy;
    }
  }
  gxx = box_mean(box_mean(gxx, 7), 7);
  gyy = box_mean(box_mean(gyy, 7), 7);
  gxy = box_mean(box_mean(gxy, 7), 7);
  m.orientation = Grid<float>(width, height);
  m.coherence = Grid<float>(width, height);
  for (std::size_t i = 0; i < gxx.data.size(); ++i) {
    const double a = gxx.data[i] - gyy.data[i];
    const double b = 2.0 * gxy.data[i];
    // 0.5 * atan2 gives the dominant gradient direction in (-pi/2, pi/2]; adding pi/2 gives the
    // ridge direction in (0, pi], and the next line folds pi to 0.
    double theta = 0.5 * std::atan2(b, a) + 0.5 * kPi;  // ridges run across the gradient
    if (theta >= kPi) theta -= kPi;
    m.orientation.data[i] = static_cast<float>(theta);
    const double energy = gxx.data[i] + gyy.data[i];
    // The eigenvalue gap over their sum, 0 to 1: gradients all along x give b = 0, a = energy,
    // coherence 1 and theta pi/2. Near-zero energy gives 0 instead of dividing by zero.
    m.coherence.data[i] = energy > 1e-9 ? static_cast<float>(std::sqrt(a * a + b * b) / energy) : 0.0f;
  }

  // Segmentation needs coherence, the distance needs the blocks, and the period needs every field
  // before it.
  m.blocks = find_blocks(image, m.coherence);
  m.inside = inside_distance(m.blocks, width, height);
  m.period = estimate_period(m);
  return m;
}

}  // namespace dactyl::sim
