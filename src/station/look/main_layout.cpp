/*
 * Lays out the main window in pixels from a fixed dialog-unit design, then adapts it to the
 * configuration. Capture-only mode halves the window, enlarges the image and puts four buttons
 * under it. Otherwise the image view may go and the window narrow, the enable flags hide or widen
 * the finger columns, and rows past ENROLL_FINGER_NUMBER hide. Delete All is then fitted between
 * the columns and the progress bars, which move right when it keeps its own place.
 */
#include "station/look/main_layout.h"

#include <algorithm>

namespace dactyl::station::look {

namespace {

// Rows stand 25 units apart; each label sits 5 or 6 units below its row's top.
constexpr int kRowY[5] = {50, 75, 100, 125, 150};
constexpr int kLabelY[5] = {56, 80, 106, 131, 156};

// Close ends at right, and minimize stands directly left of it with close's width.
void NarrowTo(MainLayout& l, int right) {
  const int width = l.close.width;
  l.close.x = right - width;
  l.minimize.x = right - 2 * width;
  l.minimize.width = width;
}

void PlaceDeleteAll(MainLayout& l, int shown) {
  if (!l.deleteAll.shown) return;
  // Its resource place stands over the left end of the bars. It takes the
  // room the finger columns leave free left of the bars instead; only when
  // they leave too little does it keep its own place, and the bars start
  // right of it. The columns' own spacing is one dialog unit.
  const int gap = DialogUnits(82, 0, 1, 1).x - DialogUnits(41, 0, 40, 1).right() - 1;
  // With the design's columns the gap is 143 - 140 - 1 = 2 pixels, and freeLeft starts at the
  // enroll column's left edge, 71.
  int freeLeft = l.enroll[0].x;
  for (std::size_t row = 0; row < 5; ++row) {
    for (const Box* button : {&l.enroll[row], &l.verify[row], &l.remove[row]}) {
      if (button->shown) freeLeft = std::max(freeLeft, button->right() + 1 + gap);
    }
  }
  // The span runs from row 1's bar to the last shown row's, with the count clamped to 1-5 so that
  // zero rows still give row 1.
  const int lastRow = std::clamp(shown, 1, 5);
  const int top = l.progress[0].y;
  const int bottom = l.progress[static_cast<std::size_t>(lastRow - 1)].bottom();
  const Box own = l.deleteAll;
  const int barsLeft = l.progress[0].x;
  // With enroll, verify and remove shown, freeLeft is 430 and barsLeft 432, so 0 pixels remain
  // against its 68: it keeps 432 to 499, and the bars start at 502, keeping 119 of their 189
  // pixels.
  if (barsLeft - gap - freeLeft >= own.width) {
    l.deleteAll = FromCorners(freeLeft, top, barsLeft - gap - 1, bottom);
    return;
  }
  const int left = std::max(freeLeft, own.x);
  l.deleteAll = FromCorners(left, top, left + own.width - 1, bottom);
  const int barsFrom = l.deleteAll.right() + 1 + gap;
  for (Box& bar : l.progress) {
    const int right = bar.right();
    bar.x = std::max(barsFrom, bar.x);
    bar.width = right - bar.x + 1;
  }
}

}  // namespace

// Scales by 7/4 across and 15/8 down, rounding each edge rather than the size so that neighbours
// abut: 469 x 213 units give 820 x 399 pixels.
Box DialogUnits(int x, int y, int width, int height) {
  const int left = x * 7 / 4;
  const int top = y * 15 / 8;
  return FromCorners(left, top, (x + width) * 7 / 4 - 1, (y + height) * 15 / 8 - 1);
}

MainLayout ComputeLayout(const ConfigRecord& c) {
  MainLayout l;
  const Box window = DialogUnits(0, 0, 469, 213);
  l.width = window.width;
  l.height = window.height;
  l.titleStrip = DialogUnits(0, 0, 469, 24);
  l.bottomStrip = DialogUnits(0, 199, 469, 14);
  l.close = DialogUnits(450, 4, 15, 15);
  l.minimize = DialogUnits(433, 4, 15, 15);
  // The name stands 3 pixels above its resource place: there the strip's
  // line cut the bottoms of its glyphs ("y", the Japanese name).
  l.appName = DialogUnits(3, 8, 187, 13);
  l.appName.shown = c.SHOW_APP_NAME != 0;
  l.status = DialogUnits(6, 26, 434, 20);
  l.image = DialogUnits(359, 50, 104, 103);
  for (std::size_t row = 0; row < 5; ++row) {
    l.enroll[row] = DialogUnits(41, kRowY[row], 40, 20);
    l.verify[row] = DialogUnits(82, kRowY[row], 84, 20);
    l.remove[row] = DialogUnits(167, kRowY[row], 78, 20);
    l.progress[row] = DialogUnits(247, kRowY[row], 108, 20);
    l.label[row] = DialogUnits(5, kLabelY[row], 34, 8);
  }
  l.deleteAll = DialogUnits(247, 50, 39, 119);
  l.cardPower = DialogUnits(41, 173, 65, 22);
  l.identify = DialogUnits(108, 173, 70, 22);
  l.cancel = DialogUnits(180, 173, 76, 22);
  l.setting = DialogUnits(258, 173, 84, 22);
  l.continueImage = DialogUnits(360, 149, 57, 22);
  l.singleImage = DialogUnits(360, 173, 57, 22);
  l.saveImage = DialogUnits(418, 173, 49, 22);

  const int shown = c.ENROLL_FINGER_NUMBER;
  auto hideRows = [&l] {
    for (std::size_t row = 0; row < 5; ++row) {
      l.enroll[row].shown = l.verify[row].shown = l.remove[row].shown = false;
      l.progress[row].shown = l.label[row].shown = false;
    }
  };
  if (c.CAPTURE_IMAGE_ONLY_ENABLE != 0) {
    // With strips 45 and 26 pixels high this is 399 - 45 - 26 - 80 = 248; the window becomes 410
    // wide and each bottom button 102 wide, spanning from the image's bottom to the bottom strip.
    const int imageHeight = l.height - l.titleStrip.height - l.bottomStrip.height - 80;
    const int newWidth = l.width / 2;
    l.width = newWidth;
    l.image = Box{10, l.titleStrip.height + 5, newWidth - 20, imageHeight};
    NarrowTo(l, newWidth);
    hideRows();
    l.deleteAll.shown = l.status.shown = l.identify.shown = l.cancel.shown = l.cardPower.shown = false;
    const int top = l.image.bottom() + 1;
    const int bottom = l.bottomStrip.y;
    const int quarter = newWidth / 4;
    Box* const row[4] = {&l.continueImage, &l.singleImage, &l.saveImage, &l.setting};
    for (int i = 0; i < 4; ++i) *row[i] = Box{i * quarter, top, quarter, bottom - top};
    // Capture-only mode returns here, so neither the column rules nor the Delete All placement
    // apply.
    return l;
  }
  l.continueImage.shown = l.singleImage.shown = l.saveImage.shown = false;
  const bool viewer = c.IMAGE_VIEWER_ENABLE != 0;
  if (!viewer) {
    l.image.shown = false;
    // Without the viewer the window ends where the image began, at 628 pixels.
    const int right = l.image.x;
    l.width = right;
    NarrowTo(l, right);
    // The status line reached over the image view; it ends where the finger
    // rows end now, inside the narrower window.
    const int statusRight = l.progress[0].right();
    // For example, the status line from 10 to 769 is cut to end at 620, giving a width of 611.
    if (l.status.right() > statusRight) l.status.width = statusRight - l.status.x + 1;
  }
  auto showColumn = [shown](std::array<Box, 5>& column) {
    for (int row = 1; row <= 5; ++row) column[static_cast<std::size_t>(row - 1)].shown = row <= shown;
  };
  auto hideColumn = [](std::array<Box, 5>& column) {
    for (Box& box : column) box.shown = false;
  };
  const bool E = c.ENROLL_ENABLE != 0;
  const bool V = c.VERIFY_ENABLE != 0;
  const bool R = c.REMOVE_ENABLE != 0;
  const bool D = c.DELETE_ALL_ENABLE != 0;
  // Enroll and remove split the span from enroll's left edge to remove's right edge: 71 to 427
  // gives each 178 pixels, with remove starting at 250.
  if (!V && E) {
    hideColumn(l.verify);
    showColumn(l.enroll);
    if (viewer) l.deleteAll.shown = false;
    for (std::size_t row = 0; row < 5; ++row) {
      const int rightEdge = l.remove[row].x + l.remove[row].width;
      const int half = (rightEdge - l.enroll[row].x) / 2;
      l.enroll[row].width = half;
      l.remove[row].x = rightEdge - half;
      l.remove[row].width = half;
    }
    if (!R) hideColumn(l.remove);
  } else if (!V && !E) {
    hideColumn(l.enroll);
    hideColumn(l.verify);
    if (viewer) l.deleteAll.shown = D;
    if (R) {
      for (std::size_t row = 0; row < 5; ++row) {
        const int left = l.enroll[row].x;
        l.remove[row].width = l.remove[row].x + l.remove[row].width - left;
        l.remove[row].x = left;
      }
    } else {
      hideColumn(l.remove);
      const int mid = (l.enroll[0].x + l.remove[0].x) / 2;
      for (Box& bar : l.progress) {
        bar.width = bar.x + bar.width - mid;
        bar.x = mid;
      }
    }
  } else if (V && E) {
    if (!R) hideColumn(l.remove);
    if (!D) l.deleteAll.shown = false;
  } else {
    showColumn(l.verify);
    hideColumn(l.enroll);
    if (viewer) l.deleteAll.shown = false;
    for (std::size_t row = 0; row < 5; ++row) {
      const int left = l.enroll[row].x;
      l.verify[row].width = l.verify[row].x + l.verify[row].width - left;
      l.verify[row].x = left;
    }
    if (!R) hideColumn(l.remove);
  }
  l.identify.shown = c.IDENTIFY_ENABLE != 0;
  // Only the configured number of finger rows shows.
  for (int row = shown + 1; row <= 5; ++row) {
    const std::size_t i = static_cast<std::size_t>(row - 1);
    // From shown + 1 on, a count of 5 or more hides no rows and 0 hides every row; rows below 1
    // are skipped when the count is negative.
    if (row < 1) continue;
    l.enroll[i].shown = l.verify[i].shown = l.remove[i].shown = false;
    l.progress[i].shown = l.label[i].shown = false;
  }
  PlaceDeleteAll(l, shown);
  return l;
}

}  // namespace dactyl::station::look
