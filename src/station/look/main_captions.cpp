/*
 * Builds the main window's captions in the configured language, then gives each group of buttons
 * standing together one shared character height. Each button first gets its own height and every
 * caption it may show. The shared height is then fitted on the layout's boxes, and buttons outside
 * every group keep limit 0.
 */
#include "station/look/main_captions.h"

#include "station/core/ui_text.h"

namespace dactyl::station::look {

namespace {

std::size_t Index(MainButton button) { return static_cast<std::size_t>(button); }

}  // namespace

// The first fifteen values index the finger columns by row; for example, kVerify1 + 2 = 7 gives
// verify[2]. The rest name their boxes, with kSaveImage falling to the default.
const Box& ButtonBox(const MainLayout& l, MainButton button) {
  const int i = static_cast<int>(button);
  if (i < 5) return l.enroll[static_cast<std::size_t>(i)];
  if (i < 10) return l.verify[static_cast<std::size_t>(i - 5)];
  if (i < 15) return l.remove[static_cast<std::size_t>(i - 10)];
  switch (button) {
    case MainButton::kDeleteAll: return l.deleteAll;
    case MainButton::kCardPower: return l.cardPower;
    case MainButton::kIdentify: return l.identify;
    case MainButton::kCancel: return l.cancel;
    case MainButton::kSetting: return l.setting;
    case MainButton::kContinueImage: return l.continueImage;
    case MainButton::kSingleImage: return l.singleImage;
    default: return l.saveImage;
  }
}

MainCaptions ComputeCaptions(const ConfigRecord& config, const MainLayout& layout, const Measure& measure) {
  const auto text = [&config](int key) { return LoadUiText(config.UI_LANGUAGE, key); };
  MainCaptions captions;
  // The start caption is always the first of shows, followed by the alternates it may switch to.
  const auto set = [&captions](MainButton button, std::string caption, int ownHeight,
                               std::vector<std::string> more = {}) {
    ButtonCaption& c = captions[Index(button)];
    c.caption = caption;
    c.ownHeight = ownHeight;
    c.shows = {std::move(caption)};
    c.shows.insert(c.shows.end(), more.begin(), more.end());
  };
  for (int row = 0; row < 5; ++row) {
    // The group still shares from 15, the largest own height, and StartHeight keeps row 0 at 13
    // under a larger limit.
    const int height = row == 0 ? 13 : 15;
    set(RowButton(MainButton::kEnroll1, row), text(TXT_ENROLL), height);
    set(RowButton(MainButton::kVerify1, row), text(TXT_VERIFY), height);
    set(RowButton(MainButton::kRemove1, row), text(TXT_REMOVE), height);
  }
  // Names the operators' documentation uses as they are, in both languages.
  set(MainButton::kDeleteAll, "Delete All", 15);
  set(MainButton::kCardPower, text(TXT_TURN_ON), 15, {text(TXT_TURN_OFF)});
  set(MainButton::kIdentify, text(TXT_IDENTIFY), 15);
  set(MainButton::kCancel, text(TXT_CANCEL), 15);
  set(MainButton::kSetting, text(TXT_SETTING), 15);
  set(MainButton::kContinueImage, "Continue Image", 15, {"Continue image", "Stop"});
  set(MainButton::kSingleImage, "Single Image", 15);
  set(MainButton::kSaveImage, "Save Image", 15);

  const auto share = [&](const std::vector<MainButton>& group) {
    std::vector<CaptionGroupMember> members;
    for (MainButton button : group) {
      const Box& box = ButtonBox(layout, button);
      const ButtonCaption& c = captions[Index(button)];
      // Width, height and shown come from the layout, so a hidden button's captions are not
      // fitted, though its own height still counts toward the group's starting height.
      members.push_back({box.width, box.height, c.ownHeight, box.shown, c.shows});
    }
    const int shared = SharedCaptionHeight(members, measure);
    // Every member gets the limit, shown or not.
    for (MainButton button : group) captions[Index(button)].limit = shared;
  };
  std::vector<MainButton> rows;
  for (int row = 0; row < 5; ++row) {
    for (MainButton first : {MainButton::kEnroll1, MainButton::kVerify1, MainButton::kRemove1})
      rows.push_back(RowButton(first, row));
  }
  share(rows);
  // Only one bottom row is grouped: in capture-only mode the card switch, Identify and Cancel keep
  // limit 0; otherwise the three image buttons do.
  if (config.CAPTURE_IMAGE_ONLY_ENABLE != 0) {
    share({MainButton::kContinueImage, MainButton::kSingleImage, MainButton::kSaveImage, MainButton::kSetting});
  } else {
    share({MainButton::kCardPower, MainButton::kIdentify, MainButton::kCancel, MainButton::kSetting});
  }
  share({MainButton::kDeleteAll});
  return captions;
}

}  // namespace dactyl::station::look
