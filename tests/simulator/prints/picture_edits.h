// What happens to a picture on its way to the card's matcher, for tests and
// benchmarks: the host's display conversion (contrast stretch, histogram
// equalisation, inversion) and a sensor's stuck pixels.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/prints/random.h"

namespace dactyl::sim::test {

inline std::vector<std::uint8_t> inverted(std::vector<std::uint8_t> grey) {
  for (auto& v : grey) v = static_cast<std::uint8_t>(255 - v);
  return grey;
}

// Stretches the grey levels between the 2 % tails to 0..255, equalises the
// histogram and inverts: bright ridges, dark background.
inline std::vector<std::uint8_t> stretched_equalised_inverted(std::vector<std::uint8_t> grey) {
  if (grey.empty()) return grey;
  std::vector<std::uint8_t> sorted = grey;
  std::sort(sorted.begin(), sorted.end());
  const int lo = sorted[sorted.size() * 2 / 100];
  const int hi = sorted[sorted.size() - 1 - sorted.size() * 2 / 100];
  std::array<std::size_t, 256> histogram{};
  for (auto& v : grey) {
    const int s = hi > lo ? std::clamp((v - lo) * 255 / (hi - lo), 0, 255) : 0;
    v = static_cast<std::uint8_t>(s);
    ++histogram[v];
  }
  std::array<std::size_t, 256> cumulative{};
  std::size_t running = 0;
  for (std::size_t i = 0; i < 256; ++i) cumulative[i] = running += histogram[i];
  for (auto& v : grey) v = static_cast<std::uint8_t>(255 - cumulative[v] * 255 / running);
  return grey;
}

// Sets `count` scattered pixels to fully dark or fully bright.
inline std::vector<std::uint8_t> with_stuck_pixels(std::vector<std::uint8_t> grey, int count, std::uint64_t seed) {
  Rng rng(seed);
  for (int i = 0; i < count && !grey.empty(); ++i) {
    const auto at = static_cast<std::size_t>(rng.uniform() * static_cast<double>(grey.size()));
    grey[std::min(at, grey.size() - 1)] = rng.chance(0.5) ? 0 : 255;
  }
  return grey;
}

}  // namespace dactyl::sim::test
