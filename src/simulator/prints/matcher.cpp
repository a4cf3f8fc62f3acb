#include "simulator/prints/matcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * kPi;

// Alignment search: relative rotations up to kMaxRotation, voted into cells of
// kRotationStep by kShiftStep x kShiftStep pixels.
constexpr double kMaxRotation = 45 * kPi / 180;
constexpr double kRotationStep = 6 * kPi / 180;
constexpr double kShiftStep = 10;
constexpr int kRotationCells = 2 * static_cast<int>(kMaxRotation / kRotationStep + 0.5) + 1;
constexpr int kCandidates = 4;

// Pairing tolerances: loose while the pose is still the Hough estimate, tight
// for the final count. Minutia directions mostly follow the ridge flow, so the
// position tolerance is what keeps different fingers apart.
struct Tolerance {
  double distance;
  double angle;
};
constexpr Tolerance kCoarse{12, 30 * kPi / 180};
constexpr Tolerance kFine{6.5, 16 * kPi / 180};

// Few minutiae in the common area agree by chance too easily: below
// kMinOverlap the count is taken as kMinOverlap.
constexpr int kMinOverlap = 14;
// Below this many pairs at the coarse tolerance a pose scores at most
// 100 * 3 * 3 / (14 * 14), far below any sensible threshold.
constexpr std::size_t kFewPairs = 4;
// Aligned presses of one finger agree in ridge flow almost everywhere (mean
// cos of twice the direction difference above 0.95); different fingers that
// happen to share some minutiae mostly do not. The score fades from full at
// kFlowFull to nothing at kFlowFloor.
constexpr double kFlowFloor = 0.75;
constexpr double kFlowFull = 0.93;

// Angle difference in (-pi, pi] for inputs within a few turns.
double wrap(double a) {
  while (a > kPi) a -= kTwoPi;
  while (a <= -kPi) a += kTwoPi;
  return a;
}

struct Pose {
  double rotation = 0;
  double tx = 0;  // shift between the picture centres, pixels
  double ty = 0;
};

// Minutiae relative to the picture centre, split by the lines they were traced
// in (index 0 dark, 1 bright), already swapped for the inverted hypothesis.
struct Point {
  double x, y, angle;
};
using Points = std::array<std::vector<Point>, 2>;

Points centred(const Template& t, bool swap_lines) {
  Points out;
  const double cx = t.width * 0.5;
  const double cy = t.height * 0.5;
  for (const auto& m : t.minutiae) out[(m.bright != swap_lines) ? 1 : 0].push_back({m.x - cx, m.y - cy, m.angle});
  return out;
}

Points moved(const Points& in, const Pose& p) {
  const double c = std::cos(p.rotation);
  const double s = std::sin(p.rotation);
  Points out;
  for (std::size_t line = 0; line < 2; ++line) {
    out[line].reserve(in[line].size());
    for (const auto& m : in[line])
      out[line].push_back({c * m.x - s * m.y + p.tx, s * m.x + c * m.y + p.ty, m.angle + p.rotation});
  }
  return out;
}

struct Pair {
  int line, i, j;
};

// One-to-one pairs of minutiae of the moved probe and the reference that agree
// within the tolerance, closest first.
std::vector<Pair> pair_up(const Points& a, const Points& b, Tolerance tol) {
  struct Option {
    double cost;
    Pair pair;
  };
  std::vector<Option> options;
  const double d2max = tol.distance * tol.distance;
  for (int line = 0; line < 2; ++line) {
    const auto& pa = a[static_cast<std::size_t>(line)];
    const auto& pb = b[static_cast<std::size_t>(line)];
    for (std::size_t i = 0; i < pa.size(); ++i) {
      for (std::size_t j = 0; j < pb.size(); ++j) {
        const double dx = pa[i].x - pb[j].x;
        const double dy = pa[i].y - pb[j].y;
        const double d2 = dx * dx + dy * dy;
        if (d2 > d2max) continue;
        const double da = std::abs(wrap(pa[i].angle - pb[j].angle));
        if (da > tol.angle) continue;
        options.push_back(
            {std::sqrt(d2) / tol.distance + da / tol.angle, {line, static_cast<int>(i), static_cast<int>(j)}});
      }
    }
  }
  std::sort(options.begin(), options.end(), [](const Option& x, const Option& y) { return x.cost < y.cost; });
  std::array<std::vector<std::uint8_t>, 2> used_a{std::vector<std::uint8_t>(a[0].size()),
                                                  std::vector<std::uint8_t>(a[1].size())};
  std::array<std::vector<std::uint8_t>, 2> used_b{std::vector<std::uint8_t>(b[0].size()),
                                                  std::vector<std::uint8_t>(b[1].size())};
  std::vector<Pair> pairs;
  for (const auto& o : options) {
    auto& ua = used_a[static_cast<std::size_t>(o.pair.line)][static_cast<std::size_t>(o.pair.i)];
    auto& ub = used_b[static_cast<std::size_t>(o.pair.line)][static_cast<std::size_t>(o.pair.j)];
    if (ua || ub) continue;
    ua = ub = 1;
    pairs.push_back(o.pair);
  }
  return pairs;
}

// Least-squares rotation and shift carrying the paired probe minutiae onto the
// reference ones; the old pose when there are too few pairs or the fit turns
// too far from it.
Pose refine(const Points& a, const Points& b, const std::vector<Pair>& pairs, const Pose& start) {
  if (pairs.size() < 3) return start;
  double ax = 0, ay = 0, bx = 0, by = 0;
  for (const auto& p : pairs) {
    const Point& pa = a[static_cast<std::size_t>(p.line)][static_cast<std::size_t>(p.i)];
    const Point& pb = b[static_cast<std::size_t>(p.line)][static_cast<std::size_t>(p.j)];
    ax += pa.x, ay += pa.y, bx += pb.x, by += pb.y;
  }
  const auto n = static_cast<double>(pairs.size());
  ax /= n, ay /= n, bx /= n, by /= n;
  double dot = 0, cross = 0;
  for (const auto& p : pairs) {
    const Point& pa = a[static_cast<std::size_t>(p.line)][static_cast<std::size_t>(p.i)];
    const Point& pb = b[static_cast<std::size_t>(p.line)][static_cast<std::size_t>(p.j)];
    dot += (pa.x - ax) * (pb.x - bx) + (pa.y - ay) * (pb.y - by);
    cross += (pa.x - ax) * (pb.y - by) - (pa.y - ay) * (pb.x - bx);
  }
  Pose pose;
  pose.rotation = std::atan2(cross, dot);
  if (std::abs(wrap(pose.rotation - start.rotation)) > 2 * kRotationStep) return start;
  const double c = std::cos(pose.rotation);
  const double s = std::sin(pose.rotation);
  pose.tx = bx - (c * ax - s * ay);
  pose.ty = by - (s * ax + c * ay);
  return pose;
}

// Candidate poses: every pair of minutiae in the same lines with compatible
// directions votes for the pose that would carry one onto the other. Votes are
// counted per neighbourhood of 3 rotation cells by 2 x 2 shift cells (each vote
// adds to the 12 neighbourhoods that contain its cell); the strongest
// neighbourhoods win, at most one among those that overlap, and each gives the
// mean of its votes as the pose. Weaker neighbourhoods than half the strongest
// are left out: they hardly ever hold the true pose.
std::vector<Pose> candidate_poses(const Points& a, const Points& b, int reach) {
  // Rotations are voted with sines and cosines from a table at 1 degree steps.
  constexpr int kDegrees = 46;
  static const auto trig = [] {
    std::array<std::pair<double, double>, 2 * kDegrees + 1> t{};
    for (int d = -kDegrees; d <= kDegrees; ++d)
      t[static_cast<std::size_t>(d + kDegrees)] = {std::cos(d * kPi / 180), std::sin(d * kPi / 180)};
    return t;
  }();

  const int shift_cells = static_cast<int>(std::ceil(reach / kShiftStep)) + 2;
  const int side = 2 * shift_cells;
  const int half_rot = kRotationCells / 2;
  // Indexed by the neighbourhood's lowest rotation, x and y cell.
  std::vector<std::uint16_t> counts(static_cast<std::size_t>(kRotationCells) * side * side, 0);
  auto at = [side](int r, int x, int y) { return (static_cast<std::size_t>(r) * side + y) * side + x; };
  struct Vote {
    int r, x, y;
    double rotation, tx, ty;
  };
  std::vector<Vote> cast;
  for (std::size_t line = 0; line < 2; ++line) {
    for (const auto& ma : a[line]) {
      for (const auto& mb : b[line]) {
        const double d = wrap(mb.angle - ma.angle);
        if (std::abs(d) > kMaxRotation) continue;
        const int r = static_cast<int>(std::lround(d / kRotationStep)) + half_rot;
        const auto [c, s] = trig[static_cast<std::size_t>(std::lround(d * 180 / kPi) + kDegrees)];
        const double tx = mb.x - (c * ma.x - s * ma.y);
        const double ty = mb.y - (s * ma.x + c * ma.y);
        const int x = static_cast<int>(std::floor(tx / kShiftStep)) + shift_cells;
        const int y = static_cast<int>(std::floor(ty / kShiftStep)) + shift_cells;
        if (r < 0 || r >= kRotationCells || x < 1 || y < 1 || x + 1 >= side || y + 1 >= side) continue;
        for (int rr = std::max(0, r - 2); rr <= r; ++rr)
          for (int yy = y - 1; yy <= y; ++yy)
            for (int xx = x - 1; xx <= x; ++xx) ++counts[at(rr, xx, yy)];
        cast.push_back({r, x, y, d, tx, ty});
      }
    }
  }

  struct Peak {
    int count, r, x, y;  // r: lowest rotation cell of the neighbourhood
  };
  std::array<Peak, kCandidates> peaks{};
  auto by_count = [](const Peak& m, const Peak& n) { return m.count > n.count; };
  for (const auto& v : cast) {
    for (int r = std::max(0, v.r - 2); r <= v.r; ++r) {
      for (int y = v.y - 1; y <= v.y; ++y) {
        for (int x = v.x - 1; x <= v.x; ++x) {
          const int count = counts[at(r, x, y)];
          if (count < 2 || count <= peaks.back().count) continue;
          bool merged = false;
          for (auto& q : peaks) {
            if (q.count > 0 && std::abs(q.r - r) <= 2 && std::abs(q.x - x) <= 1 && std::abs(q.y - y) <= 1) {
              if (count > q.count) q = {count, r, x, y};
              merged = true;
              break;
            }
          }
          if (!merged) peaks.back() = {count, r, x, y};
          std::sort(peaks.begin(), peaks.end(), by_count);
        }
      }
    }
  }

  std::vector<Pose> poses;
  for (const auto& peak : peaks) {
    if (peak.count < 2 || 2 * peak.count < peaks.front().count) break;
    Pose pose;
    int n = 0;
    for (const auto& v : cast) {
      if (v.r < peak.r || v.r > peak.r + 2 || v.x < peak.x || v.x > peak.x + 1 || v.y < peak.y || v.y > peak.y + 1)
        continue;
      pose.rotation += v.rotation;
      pose.tx += v.tx;
      pose.ty += v.ty;
      ++n;
    }
    pose.rotation /= n;
    pose.tx /= n;
    pose.ty /= n;
    poses.push_back(pose);
  }
  return poses;
}

// Where a template could show minutiae: finger blocks whose eight neighbours
// are finger blocks too (minutiae closer to the edge of the finger or of the
// picture are not extracted), one byte per block.
std::vector<std::uint8_t> minutiae_area(const Template& t) {
  const int cols = t.block_columns();
  const int rows = t.block_rows();
  std::vector<std::uint8_t> area(t.blocks.size(), 0);
  for (int by = 0; by < rows; ++by) {
    for (int bx = 0; bx < cols; ++bx) {
      bool inner = true;
      for (int dy = -1; dy <= 1 && inner; ++dy) {
        for (int dx = -1; dx <= 1 && inner; ++dx) {
          const int x = bx + dx;
          const int y = by + dy;
          inner = x >= 0 && y >= 0 && x < cols && y < rows && t.blocks[static_cast<std::size_t>(y) * cols + x] != 0;
        }
      }
      area[static_cast<std::size_t>(by) * cols + bx] = inner ? 1 : 0;
    }
  }
  return area;
}

// Minutiae (centred coordinates) that fall where template `t` could show them.
int count_inside(const Points& points, const Template& t, const std::vector<std::uint8_t>& area) {
  int n = 0;
  for (const auto& line : points) {
    for (const auto& m : line) {
      const double x = m.x + t.width * 0.5;
      const double y = m.y + t.height * 0.5;
      if (x < 0 || y < 0 || x >= t.width || y >= t.height) continue;
      n += area[static_cast<std::size_t>(static_cast<int>(y) / Template::kBlock) * t.block_columns() +
                static_cast<int>(x) / Template::kBlock];
    }
  }
  return n;
}

// Mean of cos(2 * direction difference) over the probe blocks that land on the
// reference's finger under the pose, and the number of those blocks.
std::pair<double, int> flow_agreement(const Template& probe, const Template& reference, const Pose& pose) {
  // Doubled-angle unit vectors of the block codes.
  static const auto unit = [] {
    std::array<std::pair<double, double>, 256> u{};
    for (int code = 1; code < 256; ++code)
      u[static_cast<std::size_t>(code)] = {std::cos(2 * (code - 1) * kPi / 254), std::sin(2 * (code - 1) * kPi / 254)};
    return u;
  }();
  const double c = std::cos(pose.rotation);
  const double s = std::sin(pose.rotation);
  const double c2 = std::cos(2 * pose.rotation);
  const double s2 = std::sin(2 * pose.rotation);
  const int k = Template::kBlock;
  double sum = 0;
  int count = 0;
  for (int by = 0; by < probe.block_rows(); ++by) {
    for (int bx = 0; bx < probe.block_columns(); ++bx) {
      const std::uint8_t code = probe.blocks[static_cast<std::size_t>(by) * probe.block_columns() + bx];
      if (code == 0) continue;
      const double px = bx * k + k * 0.5 - probe.width * 0.5;
      const double py = by * k + k * 0.5 - probe.height * 0.5;
      const double x = c * px - s * py + pose.tx + reference.width * 0.5;
      const double y = s * px + c * py + pose.ty + reference.height * 0.5;
      if (x < 0 || y < 0 || x >= reference.width || y >= reference.height) continue;
      const std::uint8_t other =
          reference.blocks[static_cast<std::size_t>(static_cast<int>(y) / k) * reference.block_columns() +
                           static_cast<int>(x) / k];
      if (other == 0) continue;
      const auto [ac, as] = unit[code];
      const auto [bc, bs] = unit[other];
      // cos(2 (a + rotation - b)), expanded.
      const double rc = ac * c2 - as * s2;
      const double rs = as * c2 + ac * s2;
      sum += rc * bc + rs * bs;
      ++count;
    }
  }
  return {count ? sum / count : 0.0, count};
}

// The best alignment when the probe's dark lines correspond to the reference's
// dark lines (or, with `inverted`, to its bright lines).
MatchDetail match_lines(const Template& probe, const Template& reference, bool inverted) {
  MatchDetail best;
  const Points a = centred(probe, inverted);
  const Points b = centred(reference, false);
  // Shifts between the picture centres within three quarters of both extents.
  const int reach = (3 * (std::max(probe.width, probe.height) + std::max(reference.width, reference.height))) / 4;
  const std::vector<std::uint8_t> probe_area = minutiae_area(probe);
  const std::vector<std::uint8_t> reference_area = minutiae_area(reference);

  for (Pose pose : candidate_poses(a, b, reach)) {
    std::vector<Pair> pairs = pair_up(moved(a, pose), b, kCoarse);
    // So few agreeing minutiae could never reach a match; skip the refinement.
    if (pairs.size() < kFewPairs) continue;
    for (const Tolerance tol : {kCoarse, kFine, kFine}) {
      pose = refine(a, b, pairs, pose);
      pairs = pair_up(moved(a, pose), b, tol);
    }

    MatchDetail d;
    d.paired = static_cast<int>(pairs.size());
    d.rotation = pose.rotation;
    d.shift_x = pose.tx;
    d.shift_y = pose.ty;
    d.probe_overlap = count_inside(moved(a, pose), reference, reference_area);
    const Pose back{-pose.rotation, -(std::cos(pose.rotation) * pose.tx + std::sin(pose.rotation) * pose.ty),
                    std::sin(pose.rotation) * pose.tx - std::cos(pose.rotation) * pose.ty};
    d.reference_overlap = count_inside(moved(b, back), probe, probe_area);
    std::tie(d.flow, d.overlap_blocks) = flow_agreement(probe, reference, pose);

    const double na = std::max(d.probe_overlap, kMinOverlap);
    const double nb = std::max(d.reference_overlap, kMinOverlap);
    const double flow_factor = std::clamp((d.flow - kFlowFloor) / (kFlowFull - kFlowFloor), 0.0, 1.0);
    d.score = static_cast<int>(std::lround(std::min(100.0, 100.0 * d.paired * d.paired / (na * nb) * flow_factor)));
    if (d.score > best.score || (d.score == best.score && d.paired > best.paired)) best = d;
  }
  return best;
}

}  // namespace

MatchDetail match_detail(const Template& probe, const Template& reference) {
  if (probe.minutiae.size() < 2 || reference.minutiae.size() < 2) return {};
  const MatchDetail same = match_lines(probe, reference, false);
  const MatchDetail inverted = match_lines(probe, reference, true);
  return inverted.score > same.score ? inverted : same;
}

int match_score(const Template& probe, const Template& reference) { return match_detail(probe, reference).score; }

bool matches(const Template& probe, const Template& reference) {
  return match_score(probe, reference) >= kMatchThreshold;
}

int best_match_score(const Template& probe, std::span<const Template> enrolled) {
  int best = 0;
  for (const auto& t : enrolled) best = std::max(best, match_score(probe, t));
  return best;
}

}  // namespace dactyl::sim
