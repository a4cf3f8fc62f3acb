// The main window's button captions: what each button reads at start, the
// height its caption starts from (row 1 is lower), every caption it may show
// (the card switch and the live image button change theirs), and the height
// that buttons standing together share: the finger rows, the command row (or
// the capture-only row), Delete All alone. Both windows draw from these.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "station/core/config_utility.h"
#include "station/look/caption_fit.h"
#include "station/look/main_layout.h"

namespace dactyl::station::look {

enum class MainButton : int {
  kEnroll1 = 0,   // + row (0-4)
  kVerify1 = 5,   // + row
  kRemove1 = 10,  // + row
  kDeleteAll = 15,
  kCardPower,
  kIdentify,
  kCancel,
  kSetting,
  kContinueImage,
  kSingleImage,
  kSaveImage,
};
constexpr int kMainButtonCount = 23;
inline MainButton RowButton(MainButton first, int row) {  // row 0-4
  return static_cast<MainButton>(static_cast<int>(first) + row);
}

// The button's place in the layout.
const Box& ButtonBox(const MainLayout& layout, MainButton button);

struct ButtonCaption {
  std::string caption;             // at start (UTF-8)
  int ownHeight = 15;              // the caption's own character height
  std::vector<std::string> shows;  // every caption it may show
  int limit = 0;                   // the height its group shares (0: none yet)
};
using MainCaptions = std::array<ButtonCaption, kMainButtonCount>;

// The captions in the configured language with their shared heights, for
// the buttons `layout` shows.
MainCaptions ComputeCaptions(const ConfigRecord& config, const MainLayout& layout, const Measure& measure);

}  // namespace dactyl::station::look
