// How each skinned control looks, drawn into any device context at any
// place: the window paints with these, and so does a screenshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "station/look/caption_fit.h"
#include "station/look/shown_image.h"
#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

// The status line: the icon cell (0-3 while the alarm blinks, 5 when calm)
// and the text in its colour (0xRRGGBB).
constexpr int kStatusCellWidth = 52;
constexpr int kStatusCellHeight = 34;
constexpr int kStatusIdleCell = 5;
constexpr UINT kStatusAnimationMs = 100;
void PaintStatusLine(HDC dc, const RECT& box, int cell, const std::wstring& text, std::uint32_t rgb);

// A finger row's bar at `position` of `steps`.
void PaintProgressBar(HDC dc, const RECT& box, int position, int steps);

// The image view: the look's picture of `image`.
void PaintImageView(HDC dc, const RECT& box, const look::ShownImage& image);

// How the buttons' bold face measures text in `dc` (the look fits captions
// with it).
look::Measure CaptionMeasure(HDC dc);

struct ButtonLook {
  std::wstring caption;
  COLORREF textColor = 0;
  int fontHeight = 15;  // the caption's own height
  int heightLimit = 0;  // shared by the buttons that stand together (0: none)
  bool pressed = false;
  bool disabled = false;
  bool focused = false;
};
void PaintFlatButton(HDC dc, const RECT& box, const ButtonLook& look);
// The close or minimise knob.
void PaintWindowButton(HDC dc, const RECT& box, bool close, bool pressed, bool focused);

// Text on the window's own surface (no background), in the skin's fonts.
void PaintLabel(HDC dc, const RECT& box, const std::wstring& text, HFONT font, COLORREF color, UINT format);

}  // namespace dactyl::station::win32
