// Quick stand-ins for the synthetic prints and their matcher, so the card's
// command handling can be tested without growing real finger patterns.
// CheapSource draws straight stripes whose direction and spacing depend on the
// finger id; PixelMatcher compares block means of the pixels (either
// polarity). Like the real pair, the matcher sees nothing but pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "simulator/card/card_model.h"

namespace dactyl::sim::test {

class CheapSource final : public FingerSource {
 public:
  Grid<float> impression(std::uint32_t finger_id, std::uint32_t press, int width, int height) override {
    Grid<float> g(width, height, 0.0f);
    const double angle = (finger_id % 12) * std::numbers::pi / 12;
    const double period = 30.0 + (finger_id / 12 % 4) * 10.0;
    const double shift = (press % 3) * 1.5;  // a press lands a little differently
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double u = (x + shift) * std::cos(angle) + y * std::sin(angle);
        g.at(x, y) = static_cast<float>(0.6 + 0.3 * std::sin(2 * std::numbers::pi * u / period));
      }
    return g;
  }
  Grid<float> fake(std::uint64_t, int width, int height) override { return Grid<float>(width, height, 0.5f); }
};

class PixelMatcher final : public Matcher {
 public:
  static constexpr int kGrid = 16;

  Features extract(std::span<const std::uint8_t> grey, int width, int height) const override {
    Features f;
    std::vector<double> means(kGrid * kGrid, 0.0);
    std::vector<int> counts(kGrid * kGrid, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int cell = (y * kGrid / height) * kGrid + x * kGrid / width;
        means[cell] += grey[static_cast<std::size_t>(y) * width + x];
        ++counts[cell];
      }
    double total = 0;
    for (int i = 0; i < kGrid * kGrid; ++i) total += means[i] /= std::max(counts[i], 1);
    const double mean = total / (kGrid * kGrid);
    double spread = 0;
    for (double m : means) spread += std::abs(m - mean);
    if (spread / (kGrid * kGrid) < 2.0) return f;  // a flat picture: no finger
    for (double m : means) f.bytes.push_back(static_cast<std::uint8_t>(std::clamp(128.0 + m - mean, 0.0, 255.0)));
    f.quality = 80;
    return f;
  }

  double score(const TemplateBytes& a, const TemplateBytes& b) const override {
    if (a.size() != b.size() || a.empty()) return 0;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double p = a[i] - 128.0, q = b[i] - 128.0;
      ab += p * q, aa += p * p, bb += q * q;
    }
    if (aa == 0 || bb == 0) return 0;
    return 100 * std::abs(ab) / std::sqrt(aa * bb);
  }
  double threshold() const override { return 80; }
};

// A clock the test moves by hand.
struct ManualClock {
  std::shared_ptr<std::uint64_t> now = std::make_shared<std::uint64_t>(1000);
  TimeSource clock() const {
    auto t = now;
    return [t] { return *t; };
  }
  void advance(std::uint64_t ms) const { *now += ms; }
};

}  // namespace dactyl::sim::test
