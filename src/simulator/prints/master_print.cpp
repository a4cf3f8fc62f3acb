#include "simulator/prints/master_print.h"

#include <algorithm>
#include <cmath>

#include "simulator/prints/oriented_filter.h"
#include "simulator/prints/random.h"

namespace dactyl::sim {
namespace {

// Iterations of filter-and-clip; each one lets the labyrinth of ridges settle
// further along the flow, removing some of the ridge endings and forks that the
// noise start leaves. Fewer iterations keep more minutiae; beyond about ten the
// picture hardly changes.
constexpr int kGrowthIterations = 10;

const OrientedFilter& growth_filter() {
  static const OrientedFilter filter(OrientedFilterParams{3.0, 0.42, 4.0, 16.0});
  return filter;
}

Grid<float> finger_footprint(Rng& rng) {
  const int n = MasterPrint::kSize;
  Grid<float> fp(n, n);
  const double cx = n * 0.5 + rng.uniform(-6, 6);
  const double cy = n * 0.56 + rng.uniform(-6, 6);
  const double ax = rng.uniform(150, 175);
  const double ay = rng.uniform(205, 235);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double dx = (x - cx) / ax;
      const double dy = (y - cy) / ay;
      const double r = std::sqrt(dx * dx + dy * dy);
      // About 8 pixels of soft edge.
      fp.at(x, y) = static_cast<float>(std::clamp((1.0 - r) * ax / 8.0, 0.0, 1.0));
    }
  }
  return fp;
}

}  // namespace

std::shared_ptr<const MasterPrint> build_master_print(std::uint32_t finger_id) {
  const int n = MasterPrint::kSize;
  auto master = std::make_shared<MasterPrint>();
  master->finger_id = finger_id;

  const FingerPattern pattern(finger_id, n, n);
  master->pattern_class = pattern.pattern_class();
  master->centre = {n * 0.5, n * 0.5};

  // The flow is smooth away from the singular points, so it is evaluated on a
  // coarse lattice and interpolated (as doubled-angle vectors, which have no
  // wrap-around) instead of at every pixel.
  constexpr int kStep = 4;
  const int lattice = n / kStep + 2;
  Grid<float> c2(lattice, lattice);
  Grid<float> s2(lattice, lattice);
  Grid<float> per(lattice, lattice);
  for (int j = 0; j < lattice; ++j) {
    for (int i = 0; i < lattice; ++i) {
      const double theta = pattern.orientation(i * kStep, j * kStep);
      c2.at(i, j) = static_cast<float>(std::cos(2 * theta));
      s2.at(i, j) = static_cast<float>(std::sin(2 * theta));
      per.at(i, j) = static_cast<float>(pattern.period(i * kStep, j * kStep));
    }
  }
  const OrientedFilter& filter = growth_filter();
  Grid<std::uint8_t> angle(n, n);
  Grid<std::uint8_t> period(n, n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double gx = static_cast<double>(x) / kStep;
      const double gy = static_cast<double>(y) / kStep;
      const double c = sample_bilinear(c2, gx, gy, 1.0f);
      const double s = sample_bilinear(s2, gx, gy, 0.0f);
      angle.at(x, y) = filter.angle_bin(0.5 * std::atan2(s, c));
      period.at(x, y) = filter.period_bin(sample_bilinear(per, gx, gy, 8.0f));
    }
  }

  Rng rng(hash_combine(0x4D4153544552ULL, finger_id));
  Grid<float> field(n, n);
  for (auto& v : field.data) v = static_cast<float>(rng.normal());

  Grid<float> filtered;
  Grid<float> scratch;
  for (int i = 0; i < kGrowthIterations; ++i) {
    filter.apply(field, angle, period, filtered, scratch);
    double sq = 0;
    for (float v : filtered.data) sq += static_cast<double>(v) * v;
    const double rms = std::sqrt(sq / static_cast<double>(filtered.data.size()));
    const auto gain = static_cast<float>(rms > 0 ? 1.6 / rms : 1.0);
    for (std::size_t k = 0; k < field.data.size(); ++k)
      field.data[k] = std::clamp(filtered.data[k] * gain, -1.0f, 1.0f);
  }
  // One last pass without clipping gives ridges a smooth, rounded profile.
  filter.apply(field, angle, period, filtered, scratch);
  for (auto& v : filtered.data) v = std::clamp(v * 0.85f, -1.0f, 1.0f);
  master->ridges = std::move(filtered);
  master->footprint = finger_footprint(rng);
  return master;
}

}  // namespace dactyl::sim
