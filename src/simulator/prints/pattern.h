#pragma once
// The global shape of one virtual finger: its pattern class, the cores and
// deltas that shape the ridge flow, and the ridge period. Orientation follows
// the zero-pole model (each core turns the flow by half a turn one way, each
// delta the other way) with a small smooth individual deviation; arches, which
// have no singular points, use a bowed level-set flow instead.

#include <cstdint>
#include <vector>

namespace dactyl::sim {

enum class PatternClass : std::uint8_t { arch, tented_arch, left_loop, right_loop, whorl };

struct Point2 {
  double x = 0;
  double y = 0;
};

class FingerPattern {
 public:
  // A finger's pattern on a canvas of the given size (pixels at sensor scale).
  FingerPattern(std::uint32_t finger_id, int canvas_width, int canvas_height);

  PatternClass pattern_class() const { return class_; }
  const std::vector<Point2>& cores() const { return cores_; }
  const std::vector<Point2>& deltas() const { return deltas_; }

  // Ridge direction at a canvas point, radians in [0, pi).
  double orientation(double x, double y) const;
  // Ridge period (distance between neighbouring ridge centres) in pixels.
  double period(double x, double y) const;

 private:
  double arch_flow(double x, double y) const;

  PatternClass class_;
  std::vector<Point2> cores_;
  std::vector<Point2> deltas_;
  double base_angle_ = 0;
  Point2 arch_centre_;
  double arch_height_ = 0;
  double arch_width_ = 0;
  double arch_fade_ = 0;
  struct Wave {
    double kx, ky, phase, amplitude;
  };
  std::vector<Wave> angle_waves_;
  std::vector<Wave> period_waves_;
  double base_period_ = 8;
};

}  // namespace dactyl::sim
