#include "station/look/progress_plan.h"

namespace dactyl::station::look {

namespace {

constexpr int kHeadReach = 14;  // the head ends this far right of its step's place
constexpr int kHeadBack = 3;    // and starts this far left of it
constexpr int kTextGap = 2;

}  // namespace

ProgressPlan PlanProgressBar(int w, int h, int position, int steps, const TextWidth& textWidth) {
  ProgressPlan plan;
  const auto piece = [&plan](int x, int width, int fromX, int fromY, int fromWidth) {
    if (width <= 0) return;  // a bar too short for this piece leaves it out
    plan.pieces.push_back({Box{x, 0, width, kProgressBandHeight}, Box{fromX, fromY, fromWidth, kProgressBandHeight}});
  };
  // The empty track.
  piece(0, 14, 0, 0, 14);
  piece(w - 7, 7, 126, 0, 7);
  piece(14, w - 21, 14, 0, 10);
  // With no steps the bar stays empty (there is no step width).
  bool head = false;
  int x = 0;
  if (steps >= 1) {
    x = (w / steps) * position;
    if (position > 0 && position < steps) {
      head = true;
      piece(0, 14, 0, 42, 14);
      piece(x - kHeadBack, kHeadBack + kHeadReach, 0, 84, 17);
      piece(12, x - 15, 0, 126, 5);
    } else if (position == steps) {
      piece(0, 14, 0, 42, 14);
      piece(12, w - 16, 0, 126, 5);
    }
  }
  if (position != steps) {
    const int span = w + 55;
    const int third = span / 3;
    const int offset = (span - third) / 2;
    plan.showText = true;
    plan.text = std::to_string(position) + " / " + std::to_string(steps);
    plan.textBox = Box{offset, 15, third, h - 15};
    const int wide = textWidth(plan.text);
    if (head && x - kHeadBack <= offset + wide && x + kHeadReach >= offset) {
      const int right = x + kHeadReach + kTextGap;
      plan.textBox.x = right + wide <= w - 7 ? right : x - kHeadBack - kTextGap - wide;
    }
  }
  return plan;
}

}  // namespace dactyl::station::look
