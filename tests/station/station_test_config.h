// The configuration record the station's tests start from: every finger
// row and column, the image view and the name shown, eight steps, the KEST
// reader and card (solution 4), English. A test changes the fields it is
// about on a copy.
#pragma once

#include "station/core/config_utility.h"
#include "station/core/device_state.h"
#include "station/core/ui_text.h"

namespace station_test {

inline dactyl::station::ConfigRecord FullConfig() {
  using namespace dactyl::station;
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = 1;
  c.VERIFY_ENABLE = 1;
  c.IDENTIFY_ENABLE = 1;
  c.ENROLL_ENABLE = 1;
  c.REMOVE_ENABLE = 1;
  c.DELETE_ALL_ENABLE = 1;
  SetFwFilter(c, "KS");
  c.SHOW_APP_NAME = 1;
  c.SOLUTION_SEL = static_cast<int>(Solution::KestKestMsc);
  c.ENROLL_FINGER_NUMBER = 5;
  c.ENROLL_TIMES = 8;
  c.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  return c;
}

}  // namespace station_test
