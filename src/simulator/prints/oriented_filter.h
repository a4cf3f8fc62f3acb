#pragma once
// Space-variant oriented filtering: at every pixel, a Gaussian smoothing along
// the local ridge direction followed by a zero-mean Gabor profile across it,
// tuned to the local ridge period. The print generator grows ridges with it and
// the feature extractor enhances captured ridges with it. The 2-D filter is
// applied as two 1-D passes on quantised directions and periods, which keeps a
// 400 x 400 pass at a few milliseconds.

#include <cstdint>
#include <vector>

#include "simulator/prints/grid.h"

namespace dactyl::sim {

struct OrientedFilterParams {
  double sigma_along = 3.5;    // pixels
  double sigma_across = 0.45;  // in ridge periods
  double min_period = 4.0;     // pixels
  double max_period = 16.0;    // pixels
};

class OrientedFilter {
 public:
  static constexpr int kAngleBins = 36;
  static constexpr double kPeriodStep = 0.5;

  explicit OrientedFilter(const OrientedFilterParams& params = {});

  // Per-pixel indices into the filter tables.
  std::uint8_t angle_bin(double theta) const;
  std::uint8_t period_bin(double period) const;

  // dst = filtered src; scratch is reused between calls to avoid allocations.
  // angle and period are bins from angle_bin() and period_bin(), same size as src.
  void apply(const Grid<float>& src, const Grid<std::uint8_t>& angle, const Grid<std::uint8_t>& period,
             Grid<float>& dst, Grid<float>& scratch) const;

 private:
  struct Tap {
    int dx;
    int dy;
    float w;
  };
  struct Kernel {
    std::vector<Tap> taps;
    int reach = 0;  // largest |dx| or |dy|
  };
  static void run(const Grid<float>& src, const Grid<std::uint8_t>& angle, const Grid<std::uint8_t>& period,
                  const std::vector<Kernel>& kernels, int period_count, bool use_period, Grid<float>& dst);

  OrientedFilterParams params_;
  int period_count_ = 0;
  std::vector<Kernel> along_;   // by angle bin
  std::vector<Kernel> across_;  // by angle bin * period_count_ + period bin
};

}  // namespace dactyl::sim
