/*
 * Caches grown master prints for the most recently used fingers and renders sensor-sized
 * impressions from them, then converts signal images to 8-bit grey or 16-bit sensor values.
 * master() looks a finger up under the mutex, grows missing ones outside it and inserts them at
 * the front of the list.
 */
#include "simulator/prints/print_generator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dactyl::sim {
namespace {

void check_size(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSensorSide || height > kMaxSensorSide)
    throw std::invalid_argument("sensor width and height must be 1..255");
}

}  // namespace

// A capacity of at least 1 means the eviction below never drops the master just inserted.
PrintGenerator::PrintGenerator(std::size_t cache_capacity) : capacity_(std::max<std::size_t>(cache_capacity, 1)) {}

std::shared_ptr<const MasterPrint> PrintGenerator::master(std::uint32_t finger_id) {
  {
    std::lock_guard lock(mutex_);
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
      if ((*it)->finger_id == finger_id) {
        // Moving the hit to the front keeps the list in order of use without copying the pointer.
        cache_.splice(cache_.begin(), cache_, it);
        return cache_.front();
      }
    }
  }
  // Grown outside the lock so other fingers are not held up; two threads asking
  // for the same new finger both grow it and get identical results.
  auto built = build_master_print(finger_id);
  std::lock_guard lock(mutex_);
  // Another thread may have inserted this finger meanwhile; returning its entry keeps one cached
  // object per finger.
  for (const auto& m : cache_) {
    if (m->finger_id == finger_id) return m;
  }
  cache_.push_front(built);
  if (cache_.size() > capacity_) cache_.pop_back();
  return built;
}

SignalImage PrintGenerator::impression(std::uint32_t finger_id, std::uint32_t press, int width, int height) {
  // Conditions come from the finger id and press index.
  return impression(finger_id, press_conditions(finger_id, press), width, height);
}

SignalImage PrintGenerator::impression(std::uint32_t finger_id, const PressConditions& conditions, int width,
                                       int height) {
  check_size(width, height);
  return render_impression(*master(finger_id), conditions, width, height);
}

SignalImage PrintGenerator::fake_impression(std::uint64_t seed, int width, int height) {
  check_size(width, height);
  return render_fake(seed, width, height);
}

std::vector<std::uint8_t> to_grey8(const SignalImage& image) {
  std::vector<std::uint8_t> out(image.data.size());
  std::transform(image.data.begin(), image.data.end(), out.begin(), [](float s) {
    // Higher signal gives darker grey: 0 maps to 255, 1 to 0, and 0.25 to lround(191.25) = 191.
    return static_cast<std::uint8_t>(std::lround(255.0 * (1.0 - std::clamp(s, 0.0f, 1.0f))));
  });
  return out;
}

std::vector<std::uint16_t> to_sensor16(const SignalImage& image, Sensor16Range range) {
  std::vector<std::uint16_t> out(image.data.size());
  // Done in double so a full below background gives a negative span instead of an unsigned wrap;
  // with the defaults, signal 0.3 gives 200 + 3600 * 0.3 = 1280.
  const double span = static_cast<double>(range.full) - range.background;
  std::transform(image.data.begin(), image.data.end(), out.begin(), [&](float s) {
    const double v = range.background + span * std::clamp(s, 0.0f, 1.0f);
    return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
  });
  return out;
}

}  // namespace dactyl::sim
