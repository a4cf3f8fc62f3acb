#include "station/look/panel_place.h"

#include <algorithm>

namespace dactyl::station::look {

namespace {

// Pushes `from` so that `size` pixels from it stay inside [low, low + span);
// a panel larger than the screen keeps its top or left edge on it.
int Inside(int from, int size, int low, int span) { return std::max(low, std::min(from, low + span - size)); }

}  // namespace

Box PlacePanel(const Box& window, const Box& panel, const Box& work, int gap) {
  Box placed{0, 0, panel.width, panel.height};
  const int workRight = work.x + work.width;    // exclusive
  const int workBottom = work.y + work.height;  // exclusive
  const int besideY = Inside(window.y, panel.height, work.y, work.height);
  const int underX = Inside(window.x, panel.width, work.x, work.width);
  if (window.x + window.width + gap + panel.width <= workRight) {
    placed.x = window.x + window.width + gap;
    placed.y = besideY;
  } else if (window.x - gap - panel.width >= work.x) {
    placed.x = window.x - gap - panel.width;
    placed.y = besideY;
  } else if (window.y + window.height + gap + panel.height <= workBottom) {
    placed.x = underX;
    placed.y = window.y + window.height + gap;
  } else if (window.y - gap - panel.height >= work.y) {
    placed.x = underX;
    placed.y = window.y - gap - panel.height;
  } else {
    // No room around the window: over its right-hand side, on the screen.
    placed.x = Inside(window.x + window.width - panel.width, panel.width, work.x, work.width);
    placed.y = besideY;
  }
  return placed;
}

}  // namespace dactyl::station::look
