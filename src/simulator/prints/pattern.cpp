/*
 * Derives one virtual finger's ridge orientation and period fields from a random generator seeded
 * with its id. The constructor draws a pattern class, places cores and deltas near the canvas
 * centre, turns them by a small tilt and adds a few low-frequency sine waves for angle and period.
 * orientation then sums half-angle terms around the singular points, or uses a level-set bow for
 * arches, while period scales a base value by the period waves.
 */
#include "simulator/prints/pattern.h"

#include <cmath>
#include <numbers>

#include "simulator/prints/random.h"

namespace dactyl::sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Cumulative thresholds: 5 % arch, 5 % tented arch, 32 % left loop, 30 % right loop, 28 % whorl.
PatternClass pick_class(Rng& rng) {
  // Roughly the frequencies seen in real fingers: loops dominate, arches are rare.
  const double u = rng.uniform();
  if (u < 0.05) return PatternClass::arch;
  if (u < 0.10) return PatternClass::tented_arch;
  if (u < 0.42) return PatternClass::left_loop;
  if (u < 0.72) return PatternClass::right_loop;
  return PatternClass::whorl;
}

Point2 rotate_about(Point2 p, Point2 c, double a) {
  const double dx = p.x - c.x;
  const double dy = p.y - c.y;
  return {c.x + dx * std::cos(a) - dy * std::sin(a), c.y + dx * std::sin(a) + dy * std::cos(a)};
}

}  // namespace

FingerPattern::FingerPattern(std::uint32_t finger_id, int canvas_width, int canvas_height) {
  // The generator is seeded only from the finger id, so every draw below depends on nothing else.
  Rng rng(hash_combine(0x5041545445524EULL, finger_id));
  class_ = pick_class(rng);

  // Singular points sit near the middle of the canvas, slightly above it, so that
  // a press centred on the sensor usually shows the core region.
  const Point2 centre{canvas_width * 0.5 + rng.uniform(-18, 18), canvas_height * 0.46 + rng.uniform(-18, 18)};
  // The tilt both offsets every orientation and turns the singular points about the centre.
  const double tilt = rng.uniform(-0.18, 0.18);
  base_angle_ = tilt;

  switch (class_) {
    case PatternClass::arch:
      arch_centre_ = {centre.x, centre.y + rng.uniform(-20, 30)};
      arch_height_ = rng.uniform(60, 100);
      arch_width_ = rng.uniform(55, 85);
      arch_fade_ = rng.uniform(40, 70);
      break;
    case PatternClass::tented_arch:
      cores_.push_back(centre);
      deltas_.push_back({centre.x + rng.uniform(-6, 6), centre.y + rng.uniform(30, 55)});
      break;
    case PatternClass::left_loop:
    case PatternClass::right_loop: {
      // A left loop puts its delta at larger x than the core, a right loop at smaller x; both sit
      // below it.
      const double side = class_ == PatternClass::left_loop ? 1.0 : -1.0;
      cores_.push_back(centre);
      deltas_.push_back({centre.x + side * rng.uniform(70, 115), centre.y + rng.uniform(70, 115)});
      break;
    }
    case PatternClass::whorl: {
      const double gap = rng.uniform(8, 26);
      const double lean = rng.uniform(-0.6, 0.6);
      // The two cores sit 2 * gap apart on a line leaning by lean from vertical, with one delta
      // below on each side.
      cores_.push_back({centre.x - gap * std::sin(lean), centre.y - gap * std::cos(lean)});
      cores_.push_back({centre.x + gap * std::sin(lean), centre.y + gap * std::cos(lean)});
      deltas_.push_back({centre.x - rng.uniform(80, 120), centre.y + rng.uniform(70, 110)});
      deltas_.push_back({centre.x + rng.uniform(80, 120), centre.y + rng.uniform(70, 110)});
      break;
    }
  }
  // arch_centre_ is not rotated here; arches take the tilt only through base_angle_ in
  // orientation().
  for (auto& p : cores_) p = rotate_about(p, centre, tilt);
  for (auto& p : deltas_) p = rotate_about(p, centre, tilt);

  for (int i = 0; i < 3; ++i) {
    const double dir = rng.uniform(0, 2 * kPi);
    const double wavelength = rng.uniform(120, 260);
    // Each wave is stored as a wave vector of length 2 pi / wavelength, a phase and an amplitude
    // in radians.
    angle_waves_.push_back({std::cos(dir) * 2 * kPi / wavelength, std::sin(dir) * 2 * kPi / wavelength,
                            rng.uniform(0, 2 * kPi), rng.uniform(0.03, 0.09)});
  }
  base_period_ = rng.uniform(7.6, 9.2);
  for (int i = 0; i < 2; ++i) {
    const double dir = rng.uniform(0, 2 * kPi);
    const double wavelength = rng.uniform(150, 300);
    period_waves_.push_back({std::cos(dir) * 2 * kPi / wavelength, std::sin(dir) * 2 * kPi / wavelength,
                             rng.uniform(0, 2 * kPi), rng.uniform(0.03, 0.06)});
  }
}

double FingerPattern::arch_flow(double x, double y) const {
  // Ridges are level lines of phi = v + h * bump(u) * fade(v) (v grows
  // downwards): bowed upwards in the middle, flattening towards the bottom of
  // the finger.
  auto phi = [this](double px, double py) {
    const double u = px - arch_centre_.x;
    const double v = py - arch_centre_.y;
    const double bump = std::exp(-u * u / (2 * arch_width_ * arch_width_));
    const double fade = 1.0 / (1.0 + std::exp(v / arch_fade_));
    return v + arch_height_ * bump * fade;
  };
  const double h = 0.5;
  const double gx = (phi(x + h, y) - phi(x - h, y)) / (2 * h);
  const double gy = (phi(x, y + h) - phi(x, y - h)) / (2 * h);
  // The vector (gy, -gx) is perpendicular to the gradient, so it follows the level lines; far from
  // the bump phi is close to v, giving gradient (0, 1) and angle 0, a level ridge.
  return std::atan2(-gx, gy);
}

double FingerPattern::orientation(double x, double y) const {
  double theta = 0;
  if (class_ == PatternClass::arch) {
    theta = arch_flow(x, y) + base_angle_;
  } else {
    theta = base_angle_;
    // Halving makes each atan2 jump of 2 pi a jump of pi, which the fold into [0, pi) below hides.
    for (const auto& c : cores_) theta += 0.5 * std::atan2(y - c.y, x - c.x);
    for (const auto& d : deltas_) theta -= 0.5 * std::atan2(y - d.y, x - d.x);
  }
  for (const auto& w : angle_waves_) theta += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase);
  theta = std::fmod(theta, kPi);
  if (theta < 0) theta += kPi;
  return theta;
}

double FingerPattern::period(double x, double y) const {
  double scale = 1.0;
  for (const auto& w : period_waves_) scale += w.amplitude * std::sin(w.kx * x + w.ky * y + w.phase);
  return base_period_ * scale;
}

}  // namespace dactyl::sim
