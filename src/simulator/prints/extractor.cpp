/*
 * Turns a grey picture into a template. analyse_ridges gives the orientation, the ridge period and
 * the finger mask, and block_directions sums up the orientation per block. The oriented filter
 * then enhances the picture along the local ridges, and find_minutiae runs twice, once on dark
 * lines and once on bright ones. Each early return after the size check still yields a template
 * with its size filled in, but without minutiae.
 */
#include "simulator/prints/extractor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "simulator/prints/minutiae.h"
#include "simulator/prints/oriented_filter.h"
#include "simulator/prints/ridge_map.h"

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMinSide = 24;          // smaller pictures cannot hold a usable piece of finger
constexpr std::size_t kMaxKept = 60;  // per line polarity; more only slows matching down

const OrientedFilter& enhancement_filter() {
  // Built once, on first use, and shared by every later call.
  static const OrientedFilter filter(OrientedFilterParams{4.0, 0.5, 4.0, 16.0});
  return filter;
}

// Ridge direction per block, averaged as doubled angles; 0 outside the finger.
std::vector<std::uint8_t> block_directions(const RidgeMap& map, const Template& t) {
  const int k = Template::kBlock;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(t.block_columns()) * t.block_rows(), 0);
  for (int by = 0; by < t.block_rows(); ++by) {
    for (int bx = 0; bx < t.block_columns(); ++bx) {
      if (!map.blocks.at(bx, by)) continue;
      // Every other pixel each way is plenty for a smooth direction field.
      double c = 0, s = 0;
      for (int y = by * k; y < std::min(t.height, by * k + k); y += 2) {
        for (int x = bx * k; x < std::min(t.width, bx * k + k); x += 2) {
          const double theta = map.orientation.at(x, y);
          // Doubling the angle makes θ and θ + π, which are the same ridge line, add instead of
          // cancelling.
          c += std::cos(2 * theta);
          s += std::sin(2 * theta);
        }
      }
      double theta = 0.5 * std::atan2(s, c);
      if (theta < 0) theta += kPi;
      // θ in [0, π) maps to 1..254, leaving 0 for blocks outside the finger. π/2 gives 127 + 1 =
      // 128, and angles that round to 254 are held at 253 + 1.
      out[static_cast<std::size_t>(by) * t.block_columns() + bx] =
          static_cast<std::uint8_t>(1 + std::min(253L, std::lround(theta * 254 / kPi)));
    }
  }
  return out;
}

}  // namespace

Template extract_template(const std::uint8_t* grey, int width, int height) {
  Template t;
  if (grey == nullptr || width < 1 || height < 1 || width > 255 || height > 255) return t;
  t.width = width;
  t.height = height;
  t.blocks.assign(static_cast<std::size_t>(t.block_columns()) * t.block_rows(), 0);
  // Pictures under 24 pixels a side keep their size and all-zero blocks, but get no period and no
  // minutiae.
  if (width < kMinSide || height < kMinSide) return t;

  const RidgeMap map = analyse_ridges(grey, width, height);
  if (map.period <= 0) return t;
  t.period = static_cast<float>(map.period);
  t.blocks = block_directions(map, t);

  const OrientedFilter& filter = enhancement_filter();
  Grid<std::uint8_t> angle(width, height);
  Grid<std::uint8_t> period(width, height, filter.period_bin(map.period));
  for (std::size_t i = 0; i < angle.data.size(); ++i) angle.data[i] = filter.angle_bin(map.orientation.data[i]);
  Grid<float> enhanced;
  Grid<float> scratch;
  filter.apply(map.normalized, angle, period, enhanced, scratch);

  for (const bool bright : {false, true}) {
    Grid<std::uint8_t> lines(width, height);
    for (std::size_t i = 0; i < lines.data.size(); ++i)
      lines.data[i] = (bright ? enhanced.data[i] > 0 : enhanced.data[i] < 0) && map.inside.data[i] > 0 ? 1 : 0;
    std::vector<Minutia> found = find_minutiae(lines, map);
    if (found.size() > kMaxKept) {
      // stable_sort keeps the finder's order among equal qualities, so the same 60 are kept on
      // every run.
      std::stable_sort(found.begin(), found.end(),
                       [](const Minutia& a, const Minutia& b) { return a.quality > b.quality; });
      found.resize(kMaxKept);
    }
    for (auto& m : found) m.bright = bright;
    t.minutiae.insert(t.minutiae.end(), found.begin(), found.end());
  }
  return t;
}

}  // namespace dactyl::sim
