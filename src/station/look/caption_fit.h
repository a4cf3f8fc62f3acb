// Captions on the skinned buttons, fitted the same way in both windows: a
// caption shows whole, on one line at the largest height from the button's
// own down to a readable one that fits between the bitmap's rims, otherwise
// broken into lines where the script allows (between words, between
// ideographs) when the button is tall enough, and only when neither fits
// smaller still, down to a smallest height. Each window measures text with
// its own fonts through a Measure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "station/look/geometry.h"

namespace dactyl::station::look {

// What a window's button font says of `text` at a character height.
struct TextExtent {
  int width = 0;        // the advance of the whole text
  int height = 0;       // one line's height
  int lineSpacing = 0;  // from one line's top to the next one's
};
// measure(text, pixels): `text` (UTF-8) in the button face at `pixels`.
using Measure = std::function<TextExtent(const std::string& text, int pixels)>;

// The button bitmap both windows stretch over a button (270 x 125): a rim of
// 8 pixels around the face, whose corners are rounded with a radius of 28.
constexpr int kButtonBitmapWidth = 270;
constexpr int kButtonBitmapHeight = 125;
constexpr int kButtonRim = 8;
constexpr int kButtonCornerRadius = 28;

// The smallest character height a caption is made to fit with, and the
// smallest that still reads well.
constexpr int kSmallestCaptionHeight = 9;
constexpr int kReadableCaptionHeight = 13;

// Where a caption must stay on a button of width x height: inside the rims
// of the button bitmap (270 x 125, a rim of 8) and 4 pixels more on either
// side, centred as the caption is (1.5 pixels left of the button's middle).
Box CaptionArea(int width, int height);

// `text` broken into lines no wider than `width` at `pixels`, between words
// and between ideographs (which stand without spaces); spaces at a line's
// ends are dropped.
std::vector<std::string> BreakCaption(const std::string& text, int width, int pixels, const Measure& measure);

struct FittedCaption {
  int pixels = 0;
  std::vector<std::string> lines;  // one unless it had to break
};
// The largest height from `start` down at which `caption` fits a button of
// width x height.
FittedCaption FitCaption(const std::string& caption, int width, int height, int start, const Measure& measure);

// Where each line of a fitted caption is drawn on its button: centred across
// a box from 3 pixels left of the button to its right edge, from the box's
// top. One line sits in a band as high as its characters in the button's
// middle; several lines stand as a block in the middle of the caption area.
std::vector<Box> CaptionLineBoxes(const FittedCaption& fitted, int width, int height, const Measure& measure);

// Buttons that stand together (the finger rows, the command row) share one
// caption height: the largest at which every caption each shown member
// shows fits. A member whose own height is smaller (row 1) keeps its own.
struct CaptionGroupMember {
  int width = 0;
  int height = 0;
  int ownHeight = 15;
  bool shown = true;
  std::vector<std::string> captions;  // every caption it may show
};
int SharedCaptionHeight(const std::vector<CaptionGroupMember>& group, const Measure& measure);

// The height a member's caption starts from under a shared limit (0: none).
inline int StartHeight(int ownHeight, int limit) { return limit > 0 && limit < ownHeight ? limit : ownHeight; }

}  // namespace dactyl::station::look
