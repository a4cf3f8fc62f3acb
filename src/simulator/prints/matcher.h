#pragma once
// Comparison of two finger templates: the card's decision whether a press
// belongs to an enrolled finger.
//
// The score (0..100) rises with the number of minutiae that agree in position
// and direction once the two presses are aligned, relative to the number that
// could agree in the area both presses cover.

#include <cstdint>
#include <span>

#include "simulator/prints/template.h"

namespace dactyl::sim {

// Scores at or above this are a match.
inline constexpr int kMatchThreshold = 30;

struct MatchDetail {
    int score = 0;
    int paired = 0;          // minutiae that agree
    int probe_overlap = 0;   // probe minutiae inside the reference's finger area
    int reference_overlap = 0;
    double rotation = 0;     // radians, probe -> reference
    double shift_x = 0;      // pixels, between picture centres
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
