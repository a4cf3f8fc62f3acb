#pragma once
// One press of a virtual finger on the sensor: where and how the finger lands
// (drawn from the finger id and the press index) and the picture it leaves.
//
// Pictures are "signal" images: 0 where nothing touches the sensor, rising to
// about 0.3 in the valleys and about 0.9 on the ridges of a touching finger.

#include <cstdint>

#include "simulator/prints/grid.h"
#include "simulator/prints/master_print.h"

namespace dactyl::sim {

struct PressConditions {
  std::uint64_t seed = 0;  // drives the per-press noise
  double shift_x = 0;      // finger position relative to the sensor centre, pixels
  double shift_y = 0;
  double rotation = 0;      // radians
  double pressure = 0;      // -1 light and dry .. +1 heavy and wet
  double dryness = 0;       // 0 .. 1: share of ridge broken up by dry skin
  double contrast = 1;      // ridge-valley contrast factor, about 0.75 .. 1.1
  double noise = 0.02;      // sensor noise, standard deviation in signal units
  double contact_x = 0;     // centre of the contact ellipse, finger coordinates
  double contact_y = 0;     //   relative to the press centre
  double contact_rx = 150;  // contact ellipse radii, pixels
  double contact_ry = 190;
  double warp = 0;  // amplitude of the skin's elastic distortion, pixels
};

// The conditions of press `press` of finger `finger_id`.
PressConditions press_conditions(std::uint32_t finger_id, std::uint32_t press);

// Renders a width x height picture (both 1..255) of the master pressed under the
// given conditions.
Grid<float> render_impression(const MasterPrint& master, const PressConditions& conditions, int width, int height);

// A smooth, ridge-less blob such as a silicone or paper imitation leaves.
Grid<float> render_fake(std::uint64_t seed, int width, int height);

}  // namespace dactyl::sim
