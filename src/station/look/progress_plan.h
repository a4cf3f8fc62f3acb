// A finger row's bar as plain data, the same in both windows: which pieces
// of the bar's band bitmap (three bands of 42 pixels: the empty track, the
// filled track, the arrow head, and the fill) go where, and the text
// "position / steps" with its box until the bar is full.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "station/look/geometry.h"

namespace dactyl::station::look {

constexpr int kProgressBandHeight = 42;

// A piece of the band bitmap stretched to a place on the bar: `to` (its top
// is the bar's top, its height a whole band) from the bitmap's `from`.
struct BandPiece {
  Box to;
  Box from;
};

struct ProgressPlan {
  std::vector<BandPiece> pieces;  // in painting order
  bool showText = false;
  std::string text;
  Box textBox;  // the text's top-left start; black, the status line's font
};

// How wide a window draws the bar's text.
using TextWidth = std::function<int(const std::string& text)>;

// The text stands right of the bar's middle; where the arrow head would
// cover it, it moves just right of the head (or left of it near the end).
ProgressPlan PlanProgressBar(int width, int height, int position, int steps, const TextWidth& textWidth);

}  // namespace dactyl::station::look
