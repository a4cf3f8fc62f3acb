// Where the sensor's pictures come from: presses of virtual fingers and fake
// fingers, as signal images (0 = nothing touches, about 0.3 valleys, about 0.9
// ridges). The default draws on the synthetic prints; tests may use a cheaper one.
#pragma once

#include <cstdint>
#include <memory>

#include "simulator/prints/grid.h"

namespace dactyl::sim {

class FingerSource {
 public:
  virtual ~FingerSource() = default;
  // Press `press` of finger `finger_id` on a width x height sensor.
  virtual Grid<float> impression(std::uint32_t finger_id, std::uint32_t press, int width, int height) = 0;
  // A ridge-less imitation finger.
  virtual Grid<float> fake(std::uint64_t seed, int width, int height) = 0;
  // Makes the next impression of this finger quick (e.g. grows its pattern now).
  virtual void prepare(std::uint32_t /*finger_id*/) {}
};

// The synthetic prints (thread-safe).
std::shared_ptr<FingerSource> make_print_source();

}  // namespace dactyl::sim
