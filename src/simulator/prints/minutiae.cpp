#include "simulator/prints/minutiae.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// The 8 neighbours in ring order, starting north, clockwise.
constexpr std::array<int, 8> kRingX = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<int, 8> kRingY = {-1, -1, 0, 1, 1, 1, 0, -1};

bool on(const Grid<std::uint8_t>& g, int x, int y) { return g.contains(x, y) && g.at(x, y) != 0; }

// Number of separate skeleton runs around a pixel: 1 at an ending, 2 along a
// line, 3 at a fork.
int crossing_number(const Grid<std::uint8_t>& s, int x, int y) {
  int changes = 0;
  for (int i = 0; i < 8; ++i) {
    const bool a = on(s, x + kRingX[static_cast<std::size_t>(i)], y + kRingY[static_cast<std::size_t>(i)]);
    const bool b =
        on(s, x + kRingX[static_cast<std::size_t>((i + 1) % 8)], y + kRingY[static_cast<std::size_t>((i + 1) % 8)]);
    changes += a != b;
  }
  return changes / 2;
}

struct Pixel {
  int x;
  int y;
};

// First pixel of every skeleton run around (x, y), preferring edge neighbours.
std::vector<Pixel> branch_starts(const Grid<std::uint8_t>& s, int x, int y) {
  std::vector<Pixel> starts;
  int first_off = -1;
  for (int i = 0; i < 8; ++i) {
    if (!on(s, x + kRingX[static_cast<std::size_t>(i)], y + kRingY[static_cast<std::size_t>(i)])) {
      first_off = i;
      break;
    }
  }
  if (first_off < 0) return starts;
  for (int k = 1; k <= 8; ++k) {
    const int i = (first_off + k) % 8;
    const auto ui = static_cast<std::size_t>(i);
    if (!on(s, x + kRingX[ui], y + kRingY[ui])) continue;
    const int prev = (i + 7) % 8;
    if (on(s, x + kRingX[static_cast<std::size_t>(prev)], y + kRingY[static_cast<std::size_t>(prev)])) {
      // Continuing a run: switch to this pixel if it is an edge neighbour.
      if (i % 2 == 0) starts.back() = {x + kRingX[ui], y + kRingY[ui]};
      continue;
    }
    starts.push_back({x + kRingX[ui], y + kRingY[ui]});
  }
  return starts;
}

struct Trace {
  Pixel end{};
  int steps = 0;
  int hit = -1;  // index of the candidate where the walk stopped, or -1
};

struct Candidate {
  int x;
  int y;
  int kind;  // 1 ending, 3 fork
  bool removed = false;
  std::vector<Trace> branches;
};

// Walks along the skeleton from `start` away from candidate `origin` for at
// most `limit` steps or until the pixel of another candidate. `avoid` holds the
// pixels the walk must not enter (the origin and its other branches).
Trace walk(const Grid<std::uint8_t>& s, const Grid<int>& owner, int origin, std::vector<Pixel> avoid, Pixel start,
           int limit) {
  Trace t;
  Pixel cur = start;
  auto visited = [&avoid](int x, int y) {
    return std::any_of(avoid.begin(), avoid.end(), [&](const Pixel& p) { return p.x == x && p.y == y; });
  };
  for (t.steps = 1;; ++t.steps) {
    t.end = cur;
    const int o = owner.at(cur.x, cur.y);
    if (o >= 0 && o != origin) {
      t.hit = o;
      return t;
    }
    if (t.steps >= limit) return t;
    avoid.push_back(cur);
    // Among the unvisited neighbours, take the one touching the fewest visited
    // pixels (so a corner is not cut back into the path), edge neighbours first.
    Pixel next{-1, -1};
    int best = 1 << 30;
    for (int i = 0; i < 8; ++i) {
      const Pixel p{cur.x + kRingX[static_cast<std::size_t>(i)], cur.y + kRingY[static_cast<std::size_t>(i)]};
      if (!on(s, p.x, p.y) || visited(p.x, p.y)) continue;
      int touching = 0;
      for (int j = 0; j < 8; ++j)
        touching += visited(p.x + kRingX[static_cast<std::size_t>(j)], p.y + kRingY[static_cast<std::size_t>(j)]);
      const int cost = touching * 2 + (i % 2);
      if (cost < best) {
        best = cost;
        next = p;
      }
    }
    if (next.x < 0) return t;  // the line ends without a recorded minutia
    cur = next;
  }
}

double direction(Pixel from, Pixel to) { return std::atan2(to.y - from.y, to.x - from.x); }

double angle_gap(double a, double b) {
  double d = std::fmod(std::abs(a - b), 2 * kPi);
  return d > kPi ? 2 * kPi - d : d;
}

}  // namespace

void thin(Grid<std::uint8_t>& img) {
  // Zhang-Suen on a copy with a one-pixel empty border, visiting only the
  // pixels still set. Whether a pixel may go depends only on its 8 neighbours,
  // so both sub-steps are tables over the 256 neighbourhoods.
  static const auto tables = [] {
    std::array<std::array<std::uint8_t, 256>, 2> t{};
    for (int code = 0; code < 256; ++code) {
      std::array<int, 8> p{};
      int count = 0;
      for (std::size_t i = 0; i < 8; ++i) count += p[i] = (code >> i) & 1;
      int transitions = 0;
      for (std::size_t i = 0; i < 8; ++i) transitions += p[i] == 0 && p[(i + 1) % 8] == 1;
      const bool shape = count >= 2 && count <= 6 && transitions == 1;
      // p[0] N, p[2] E, p[4] S, p[6] W
      t[0][static_cast<std::size_t>(code)] = shape && p[0] * p[2] * p[4] == 0 && p[2] * p[4] * p[6] == 0;
      t[1][static_cast<std::size_t>(code)] = shape && p[0] * p[2] * p[6] == 0 && p[0] * p[4] * p[6] == 0;
    }
    return t;
  }();

  const int pw = img.width + 2;
  std::vector<std::uint8_t> pad(static_cast<std::size_t>(pw) * (img.height + 2), 0);
  std::vector<std::ptrdiff_t> alive;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (!img.at(x, y)) continue;
      const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y + 1) * pw + x + 1;
      pad[static_cast<std::size_t>(i)] = 1;
      alive.push_back(i);
    }
  }
  std::array<std::ptrdiff_t, 8> ring{};
  for (std::size_t i = 0; i < 8; ++i) ring[i] = kRingY[i] * pw + kRingX[i];
  auto code_at = [&](std::ptrdiff_t i) {
    int code = 0;
    for (std::size_t k = 0; k < 8; ++k) code |= pad[static_cast<std::size_t>(i + ring[k])] << k;
    return code;
  };

  std::vector<std::ptrdiff_t> remove;
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t step = 0; step < 2; ++step) {
      remove.clear();
      for (const auto i : alive)
        if (tables[step][static_cast<std::size_t>(code_at(i))]) remove.push_back(i);
      for (const auto i : remove) pad[static_cast<std::size_t>(i)] = 0;
      if (!remove.empty()) {
        changed = true;
        std::erase_if(alive, [&](std::ptrdiff_t i) { return pad[static_cast<std::size_t>(i)] == 0; });
      }
    }
  }
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) img.at(x, y) = pad[static_cast<std::size_t>(y + 1) * pw + x + 1];
}

std::vector<Minutia> find_minutiae(const Grid<std::uint8_t>& lines, const RidgeMap& map) {
  std::vector<Minutia> result;
  if (map.period <= 0) return result;
  const double period = map.period;
  const int w = lines.width;
  const int h = lines.height;

  Grid<std::uint8_t> skel = lines;
  thin(skel);

  // Candidates: every ending and fork pixel of the skeleton.
  std::vector<Candidate> cand;
  Grid<int> owner(w, h, -1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (!skel.at(x, y) || map.inside.at(x, y) < 2) continue;
      const int cn = crossing_number(skel, x, y);
      if (cn != 1 && cn != 3) continue;
      owner.at(x, y) = static_cast<int>(cand.size());
      cand.push_back({x, y, cn, false, {}});
    }
  }

  // Fork pixels next to each other are one fork.
  for (std::size_t i = 0; i < cand.size(); ++i) {
    if (cand[i].removed || cand[i].kind != 3) continue;
    for (std::size_t j = i + 1; j < cand.size(); ++j) {
      if (cand[j].removed || cand[j].kind != 3) continue;
      if (std::abs(cand[i].x - cand[j].x) <= 2 && std::abs(cand[i].y - cand[j].y) <= 2) {
        cand[j].removed = true;
        owner.at(cand[j].x, cand[j].y) = static_cast<int>(i);
      }
    }
  }

  const int reach = static_cast<int>(std::lround(1.6 * period));
  for (std::size_t i = 0; i < cand.size(); ++i) {
    Candidate& c = cand[i];
    if (c.removed) continue;
    const std::vector<Pixel> starts = branch_starts(skel, c.x, c.y);
    for (const Pixel& start : starts) {
      std::vector<Pixel> avoid{{c.x, c.y}};
      for (const Pixel& other : starts)
        if (other.x != start.x || other.y != start.y) avoid.push_back(other);
      c.branches.push_back(walk(skel, owner, static_cast<int>(i), avoid, start, reach));
    }
  }

  // Artefacts of noise and of the thinning itself.
  const double short_piece = 1.5 * period;
  const double bridge = 1.0 * period;
  std::vector<std::uint8_t> artefact(cand.size(), 0);
  for (std::size_t i = 0; i < cand.size(); ++i) {
    const Candidate& c = cand[i];
    if (c.removed) continue;
    for (const Trace& t : c.branches) {
      if (t.hit < 0 || t.hit == static_cast<int>(i)) continue;
      const Candidate& o = cand[static_cast<std::size_t>(t.hit)];
      const bool spur = c.kind != o.kind && t.steps <= reach;
      const bool piece = c.kind == 1 && o.kind == 1 && t.steps <= short_piece;
      const bool ladder = c.kind == 3 && o.kind == 3 && t.steps <= bridge;
      if (spur || piece || ladder) {
        artefact[i] = 1;
        artefact[static_cast<std::size_t>(t.hit)] = 1;
      }
    }
  }
  for (std::size_t i = 0; i < cand.size(); ++i) cand[i].removed = cand[i].removed || artefact[i];

  // Directions. An ending points away from its line; a fork points along its
  // single stem away from the two branches.
  struct Found {
    Minutia m;
    int kind;
  };
  std::vector<Found> found;
  for (const Candidate& c : cand) {
    if (c.removed || static_cast<int>(c.branches.size()) != c.kind) continue;
    double raw = 0;
    if (c.kind == 1) {
      raw = direction(c.branches[0].end, Pixel{c.x, c.y});
    } else {
      std::array<double, 3> dir{};
      for (std::size_t b = 0; b < 3; ++b) dir[b] = direction(Pixel{c.x, c.y}, c.branches[b].end);
      std::size_t stem = 0;
      double best = -1;
      for (std::size_t b = 0; b < 3; ++b) {
        const double sep = std::min(angle_gap(dir[b], dir[(b + 1) % 3]), angle_gap(dir[b], dir[(b + 2) % 3]));
        if (sep > best) {
          best = sep;
          stem = b;
        }
      }
      raw = dir[stem];
    }
    // Snap to the smoothed ridge flow, keeping the sense of the traced direction.
    double theta = map.orientation.at(c.x, c.y);
    if (angle_gap(theta, raw) > kPi / 2) theta += kPi;
    if (angle_gap(theta, raw) > kPi / 3) continue;  // the trace disagrees with the flow: unreliable
    Minutia m;
    m.angle = static_cast<float>(std::fmod(theta + 2 * kPi, 2 * kPi));
    m.x = static_cast<float>(c.x);
    m.y = static_cast<float>(c.y);
    m.quality = static_cast<std::uint8_t>(std::clamp(map.coherence.at(c.x, c.y) * 255.0f, 0.0f, 255.0f));
    m.kind = c.kind == 1 ? MinutiaKind::ending : MinutiaKind::fork;
    found.push_back({m, c.kind});
  }

  // Broken ridges: two endings close together that face each other.
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::size_t j = i + 1; j < found.size(); ++j) {
      if (found[i].kind != 1 || found[j].kind != 1) continue;
      const double dx = found[j].m.x - found[i].m.x;
      const double dy = found[j].m.y - found[i].m.y;
      const double d = std::hypot(dx, dy);
      if (d > 2.0 * period || d < 1e-6) continue;
      const double facing = angle_gap(found[i].m.angle, found[j].m.angle);
      const double toward = angle_gap(found[i].m.angle, std::atan2(dy, dx));
      if (facing > 2 * kPi / 3 && toward < kPi / 4) {
        found[i].kind = 0;
        found[j].kind = 0;
      }
    }
  }

  const int margin = static_cast<int>(std::lround(1.2 * period));
  for (const Found& f : found) {
    if (f.kind == 0 || map.inside.at(static_cast<int>(f.m.x), static_cast<int>(f.m.y)) < margin) continue;
    result.push_back(f.m);
  }
  return result;
}

}  // namespace dactyl::sim
