/*
 * Builds direction- and period-tuned 1-D kernel tables once and filters an image with them pixel
 * by pixel. The constructor makes one normalised Gaussian kernel per angle bin along the ridge,
 * and one zero-mean cosine-in-Gaussian kernel per angle and period bin across it. apply runs the
 * along pass from src into scratch, then the across pass from scratch into dst; each pixel picks
 * its kernel from the bin grids. Those grids must hold values from angle_bin and period_bin,
 * because run indexes the tables with them unchecked.
 */
#include "simulator/prints/oriented_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Adds weight w at the sub-pixel offset (fx, fy), spread bilinearly over the four
// surrounding pixels; sampling oblique lines at whole pixels would alias.
template <typename TapT>
void add_bilinear(std::vector<TapT>& taps, double fx, double fy, double w) {
  // Example: fx = 1.3, fy = 0 gives 0.7w at (1, 0) and 0.3w at (2, 0); the two lower corners get
  // zero weight and are skipped by the 1e-6 test.
  const double x0 = std::floor(fx);
  const double y0 = std::floor(fy);
  const double tx = fx - x0;
  const double ty = fy - y0;
  const double parts[4][3] = {
      {0, 0, (1 - tx) * (1 - ty)}, {1, 0, tx * (1 - ty)}, {0, 1, (1 - tx) * ty}, {1, 1, tx * ty}};
  for (const auto& p : parts) {
    if (p[2] < 1e-6) continue;
    const int dx = static_cast<int>(x0 + p[0]);
    const int dy = static_cast<int>(y0 + p[1]);
    // Taps that land on an offset already present are merged, so each offset appears at most once
    // in a kernel.
    auto it = std::find_if(taps.begin(), taps.end(), [&](const TapT& t) { return t.dx == dx && t.dy == dy; });
    if (it == taps.end()) {
      taps.push_back({dx, dy, static_cast<float>(w * p[2])});
    } else {
      it->w += static_cast<float>(w * p[2]);
    }
  }
}

}  // namespace

OrientedFilter::OrientedFilter(const OrientedFilterParams& params) : params_(params) {
  // With the defaults, (16 - 4) / 0.5 + 1 = 25 period bins.
  period_count_ = static_cast<int>(std::lround((params.max_period - params.min_period) / kPeriodStep)) + 1;
  along_.resize(kAngleBins);
  across_.resize(static_cast<std::size_t>(kAngleBins) * period_count_);

  // Default sigma 3.5 gives radius ceil(8.75) = 9, so 19 samples per line.
  const int along_radius = static_cast<int>(std::ceil(2.5 * params.sigma_along));
  for (int a = 0; a < kAngleBins; ++a) {
    // Bins cover only [0, pi), since a ridge direction and its opposite are the same line.
    const double theta = a * kPi / kAngleBins;
    const double cx = std::cos(theta);
    const double cy = std::sin(theta);
    Kernel& k = along_[a];
    double sum = 0;
    for (int i = -along_radius; i <= along_radius; ++i) {
      const double w = std::exp(-i * i / (2 * params.sigma_along * params.sigma_along));
      add_bilinear(k.taps, i * cx, i * cy, w);
      sum += w;
    }
    // Dividing by the sum of the samples gives a total weight of 1; the bilinear split keeps each
    // sample's weight except parts under 1e-6.
    for (auto& t : k.taps) {
      t.w = static_cast<float>(t.w / sum);
      k.reach = std::max({k.reach, std::abs(t.dx), std::abs(t.dy)});
    }

    // Across the ridge: the normal to the ridge direction.
    const double nx = -cy;
    const double ny = cx;
    for (int p = 0; p < period_count_; ++p) {
      const double period = params.min_period + p * kPeriodStep;
      // The Gaussian width scales with the period: period 8 gives sigma 3.6 and radius 9.
      const double sigma = params.sigma_across * period;
      const int radius = static_cast<int>(std::ceil(2.5 * sigma));
      std::vector<double> gauss;
      std::vector<double> wave;
      double gsum = 0;
      double wsum = 0;
      for (int i = -radius; i <= radius; ++i) {
        const double g = std::exp(-i * i / (2 * sigma * sigma));
        gauss.push_back(g);
        wave.push_back(g * std::cos(2 * kPi * i / period));
        gsum += g;
        wsum += g * std::cos(2 * kPi * i / period);
      }
      // Zero mean, so a flat area gives no response, and unit gain on a ridge
      // profile of the tuned period.
      double gain = 0;
      for (std::size_t i = 0; i < wave.size(); ++i) {
        // Subtracting the Gaussian scaled by wsum / gsum makes the samples sum to wsum - wsum = 0.
        wave[i] -= gauss[i] * wsum / gsum;
        // gain is the kernel's response to a cosine of exactly the tuned period; dividing every
        // weight by it below gives that profile a response of 1.
        gain += wave[i] * std::cos(2 * kPi * (static_cast<int>(i) - radius) / period);
      }
      Kernel& kk = across_[static_cast<std::size_t>(a) * period_count_ + p];
      for (int i = -radius; i <= radius; ++i) {
        add_bilinear(kk.taps, i * nx, i * ny, wave[i + radius] / gain);
      }
      for (const auto& t : kk.taps) kk.reach = std::max({kk.reach, std::abs(t.dx), std::abs(t.dy)});
    }
  }
}

// Example: theta = 0.99 pi gives 35.64, rounded to 36, which the modulo folds back to bin 0.
std::uint8_t OrientedFilter::angle_bin(double theta) const {
  double t = std::fmod(theta, kPi);
  if (t < 0) t += kPi;
  int bin = static_cast<int>(std::lround(t / kPi * kAngleBins));
  return static_cast<std::uint8_t>(bin % kAngleBins);
}

std::uint8_t OrientedFilter::period_bin(double period) const {
  // Example: period 8.3 gives (8.3 - 4) / 0.5 = 8.6, rounded to bin 9; out-of-range periods fall
  // into the first or last bin.
  const double p = std::clamp(period, params_.min_period, params_.max_period);
  return static_cast<std::uint8_t>(
      std::clamp(static_cast<int>(std::lround((p - params_.min_period) / kPeriodStep)), 0, period_count_ - 1));
}

void OrientedFilter::run(const Grid<float>& src, const Grid<std::uint8_t>& angle, const Grid<std::uint8_t>& period,
                         const std::vector<Kernel>& kernels, int period_count, bool use_period, Grid<float>& dst) {
  const int w = src.width;
  const int h = src.height;
  if (dst.width != w || dst.height != h) dst = Grid<float>(w, h);

  // Flatten every kernel into linear offsets for this image width, so the inner
  // loop of the interior is a plain gather.
  std::vector<std::size_t> start(kernels.size() + 1, 0);
  for (std::size_t k = 0; k < kernels.size(); ++k) start[k + 1] = start[k] + kernels[k].taps.size();
  std::vector<std::ptrdiff_t> offsets(start.back());
  std::vector<float> weights(start.back());
  for (std::size_t k = 0; k < kernels.size(); ++k) {
    for (std::size_t t = 0; t < kernels[k].taps.size(); ++t) {
      const Tap& tap = kernels[k].taps[t];
      // A linear offset is only correct when the whole kernel stays inside the image, which the
      // reach test below guarantees before it is used.
      offsets[start[k] + t] = static_cast<std::ptrdiff_t>(tap.dy) * w + tap.dx;
      weights[start[k] + t] = tap.w;
    }
  }

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t idx = static_cast<std::size_t>(y) * w + x;
      const std::size_t kidx =
          use_period ? static_cast<std::size_t>(angle.data[idx]) * period_count + period.data[idx] : angle.data[idx];
      const Kernel& k = kernels[kidx];
      float acc = 0;
      if (x >= k.reach && y >= k.reach && x + k.reach < w && y + k.reach < h) {
        const float* base = src.data.data() + idx;
        const std::ptrdiff_t* off = offsets.data() + start[kidx];
        const float* wt = weights.data() + start[kidx];
        const std::size_t count = start[kidx + 1] - start[kidx];
        // Independent partial sums let the gathers overlap.
        float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
        std::size_t t = 0;
        for (; t + 4 <= count; t += 4) {
          a0 += wt[t] * base[off[t]];
          a1 += wt[t + 1] * base[off[t + 1]];
          a2 += wt[t + 2] * base[off[t + 2]];
          a3 += wt[t + 3] * base[off[t + 3]];
        }
        for (; t < count; ++t) a0 += wt[t] * base[off[t]];
        acc = (a0 + a1) + (a2 + a3);
      } else {
        // Near the border the taps read clamped coordinates instead of the flattened offsets.
        for (const auto& t : k.taps) acc += t.w * src.clamped(x + t.dx, y + t.dy);
      }
      dst.data[idx] = acc;
    }
  }
}

void OrientedFilter::apply(const Grid<float>& src, const Grid<std::uint8_t>& angle, const Grid<std::uint8_t>& period,
                           Grid<float>& dst, Grid<float>& scratch) const {
  // scratch must be a grid other than src, because the first pass writes it while still reading
  // neighbouring src pixels.
  run(src, angle, period, along_, period_count_, false, scratch);
  run(scratch, angle, period, across_, period_count_, true, dst);
}

}  // namespace dactyl::sim
