#pragma once
// The master pattern of one virtual finger: the whole finger pad as a ridge
// field, grown once per finger id and then sampled by every press.

#include <cstdint>
#include <memory>

#include "simulator/prints/grid.h"
#include "simulator/prints/pattern.h"

namespace dactyl::sim {

struct MasterPrint {
  static constexpr int kSize = 384;  // canvas width and height, pixels at sensor scale

  std::uint32_t finger_id = 0;
  PatternClass pattern_class = PatternClass::arch;
  Point2 centre;          // where an unshifted press is centred
  Grid<float> ridges;     // about -1 (valley centre) .. +1 (ridge centre)
  Grid<float> footprint;  // 1 on the finger pad, 0 off it, soft edge
};

std::shared_ptr<const MasterPrint> build_master_print(std::uint32_t finger_id);

}  // namespace dactyl::sim
