#pragma once
// Comparison of two finger templates: the card's decision whether a press
// belongs to an enrolled finger.
//
// The presses are aligned (rotation up to 45 degrees, any shift) by the
// minutiae themselves, once with the probe's dark lines taken for the
// reference's dark lines and once for its bright lines, so a picture and its
// negative match alike. The score (0..100) is the square of the number of
// minutiae that agree in position and direction, divided by the numbers that
// could agree in the area both presses cover, and faded out when the ridge flow
// of the two does not agree there.

#include <cstdint>
#include <span>

#include "simulator/prints/template.h"

namespace dactyl::sim {

// Scores at or above this are a match. On the synthetic set (160 x 160, three
// enrolled presses per finger) it lets through about 1 in 5000 comparisons of
// different fingers and no press of an enrolled finger.
inline constexpr int kMatchThreshold = 36;

struct MatchDetail {
  int score = 0;
  int paired = 0;             // minutiae that agree
  int probe_overlap = 0;      // probe minutiae where the reference could show minutiae
  int reference_overlap = 0;  // and the other way round
  double rotation = 0;        // radians, probe -> reference
  double shift_x = 0;         // pixels, between picture centres
  double shift_y = 0;
  double flow = 0;         // ridge-flow agreement in the overlap, -1 .. 1
  int overlap_blocks = 0;  // 8 x 8 blocks of the probe that overlap the reference's finger
};

MatchDetail match_detail(const Template& probe, const Template& reference);
int match_score(const Template& probe, const Template& reference);
bool matches(const Template& probe, const Template& reference);

// A finger enrolled from several presses: the best score over them.
int best_match_score(const Template& probe, std::span<const Template> enrolled);

}  // namespace dactyl::sim
