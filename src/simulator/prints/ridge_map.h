#pragma once
// First stage of feature extraction: from raw grey pixels to the ridge flow of
// the finger. Everything here is indifferent to the picture's polarity (dark or
// bright ridges) and to any monotonic grey mapping, because it works on locally
// normalised values and on gradient directions only.

#include <cstdint>

#include "simulator/prints/grid.h"

namespace dactyl::sim {

struct RidgeMap {
  static constexpr int kBlock = 8;  // side of a segmentation block, pixels

  Grid<float> normalized;     // zero local mean, unit local deviation
  Grid<float> orientation;    // ridge direction, radians in [0, pi)
  Grid<float> coherence;      // 0 (no dominant direction) .. 1 (parallel ridges)
  Grid<std::uint8_t> blocks;  // 1 where a block shows finger ridges
  Grid<std::uint8_t> inside;  // per pixel: distance to the nearest background pixel or image edge, capped at 255
  double period = 0;          // ridge period, pixels (0 when no finger was found)
};

// Median filter, normalisation, orientation, segmentation and ridge period.
RidgeMap analyse_ridges(const std::uint8_t* grey, int width, int height);

}  // namespace dactyl::sim
