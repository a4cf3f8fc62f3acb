// Where a side window (the Virtual finger panel) opens next to the main
// window: wholly on the screen's work area, beside the window when there is
// room, else below or above it, else over it.
#pragma once

#include "station/look/geometry.h"

namespace dactyl::station::look {

// `window` and `panel` are outer frames (title bar included); `panel`'s
// place is ignored, its size kept. `work` is the screen's work area. The
// panel keeps `gap` pixels from the window where it stands beside it.
Box PlacePanel(const Box& window, const Box& panel, const Box& work, int gap);

}  // namespace dactyl::station::look
