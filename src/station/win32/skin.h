// The skin's bitmaps (embedded in the executable as resources) and fonts, as
// the owner-drawn controls paint them: stretched, and with white keyed out
// where a control's rounded edge shows the window behind it.
#pragma once

#include <string>

#include "station/win32/windows_api.h"

namespace dactyl::station::win32 {

// Draws the bitmap `id` (its part `source`, or all of it when `source` is
// null) stretched over `target`; with `keyed`, its white pixels leave what is
// below. Nothing is drawn when the resource is missing.
void DrawSkin(HDC dc, const RECT& target, int id, bool keyed, const RECT* source = nullptr);

// A font by face and character height in pixels, shared and kept for the
// run. A face the machine lacks gives way to the first installed of a list of
// sans-serif faces; `japanese` puts a face with Japanese glyphs first.
HFONT SkinFont(const std::wstring& face, int pixel_height, int weight, bool japanese);

// True when the texts shown are Japanese (the fonts then need its glyphs).
void SetJapaneseText(bool japanese);
bool JapaneseText();

}  // namespace dactyl::station::win32
