// Where every control of the main window goes and which ones show, from the
// settings alone (both windows place their controls from this): the resource layout in dialog units, narrowed for the
// capture-only and viewer-less forms, the finger columns the settings turn
// off, the rows shown, and Delete All in the room the columns leave.
#pragma once

#include <array>

#include "station/core/config_utility.h"
#include "station/look/geometry.h"

namespace dactyl::station::look {

struct MainLayout {
  int width = 0;
  int height = 0;
  Box titleStrip, bottomStrip, close, minimize, appName, status, image;
  std::array<Box, 5> enroll, verify, remove, progress, label;
  Box deleteAll, cardPower, identify, cancel, setting, continueImage, singleImage, saveImage;
};

// The window's 9-point font taken as 7 x 15 pixels a character: 7/4 pixel
// across and 15/8 pixel down per dialog unit.
Box DialogUnits(int x, int y, int width, int height);

MainLayout ComputeLayout(const ConfigRecord& config);

}  // namespace dactyl::station::look
