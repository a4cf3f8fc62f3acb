#pragma once
// Synthetic fingerprints for the virtual reader.
//
// Every virtual finger (a 32-bit id) has its own fixed ridge pattern; every
// press of it (a press index) lands a little differently: shifted, turned,
// lighter or firmer, drier or wetter, sometimes only partly on the sensor.
// Pictures are signal images (0 = nothing on the sensor, ~0.3 valleys,
// ~0.9 ridges) that convert to 8-bit grey or to 16-bit sensor values.
//
//   dactyl::sim::PrintGenerator prints;
//   auto picture = prints.impression(finger, press, 160, 160);
//   auto grey = dactyl::sim::to_grey8(picture);        // ridges dark, background white
//   auto raw = dactyl::sim::to_sensor16(picture);      // background 200, ridges ~3800

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "simulator/prints/grid.h"
#include "simulator/prints/impression.h"
#include "simulator/prints/master_print.h"

namespace dactyl::sim {

using SignalImage = Grid<float>;

constexpr int kMaxSensorSide = 255;

class PrintGenerator {
 public:
  // Keeps the master patterns of the most recently used fingers (a master costs
  // a few hundred milliseconds to grow; an impression from it, a few).
  explicit PrintGenerator(std::size_t cache_capacity = 16);

  // Press `press` of finger `finger_id` on a width x height sensor.
  // Throws std::invalid_argument unless both sides are 1..255.
  SignalImage impression(std::uint32_t finger_id, std::uint32_t press, int width, int height);
  // The same under explicitly chosen conditions.
  SignalImage impression(std::uint32_t finger_id, const PressConditions& conditions, int width, int height);
  // A ridge-less imitation finger.
  static SignalImage fake_impression(std::uint64_t seed, int width, int height);

  // Thread-safe; the master is built on first use.
  std::shared_ptr<const MasterPrint> master(std::uint32_t finger_id);

 private:
  std::mutex mutex_;
  std::size_t capacity_;
  std::list<std::shared_ptr<const MasterPrint>> cache_;  // most recent first
};

// 8-bit grey as a sensor picture is usually shown: ridges dark, valleys light,
// background white.
std::vector<std::uint8_t> to_grey8(const SignalImage& image);

// Raw sensor values: `background` where nothing touches, rising linearly with the
// signal to `full` for full ridge contact. With the defaults, valleys stay above
// 30 % of the mean of the brightest 16 x 16 block and the background stays below
// it, so the host's display conversion finds the finger and shows dark ridges on
// white; swapping the two values would make the background the brightest part.
struct Sensor16Range {
  std::uint16_t background = 200;
  std::uint16_t full = 3800;
};
std::vector<std::uint16_t> to_sensor16(const SignalImage& image, Sensor16Range range = {});

}  // namespace dactyl::sim
