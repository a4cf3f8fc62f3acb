#pragma once
// Minutiae from a binarised line picture: thinning, line endings and forks by
// crossing number, and removal of the usual artefacts (spurs, breaks, bridges,
// short pieces).

#include <cstdint>
#include <vector>

#include "simulator/prints/grid.h"
#include "simulator/prints/ridge_map.h"
#include "simulator/prints/template.h"

namespace dactyl::sim {

// lines: 1 on the pixels of the traced lines, 0 elsewhere; same size as the map.
std::vector<Minutia> find_minutiae(const Grid<std::uint8_t>& lines, const RidgeMap& map);

// Thins a binary picture in place to one-pixel-wide lines (Zhang-Suen).
void thin(Grid<std::uint8_t>& image);

}  // namespace dactyl::sim
