#include "station/win32/painters.h"

#include <algorithm>

#include "station/win32/gdi_handles.h"
#include "station/win32/resource_ids.h"
#include "station/win32/skin.h"

namespace dactyl::station::win32 {

namespace {

// The button bitmap (270 x 125): a rim of 8 pixels around the face.
constexpr int kButtonBitmapWidth = 270;
constexpr int kButtonBitmapHeight = 125;
constexpr int kButtonRim = 8;
constexpr int kButtonCornerRadius = 28;
constexpr int kSmallestCaptionHeight = 9;
constexpr int kBandHeight = 42;
const COLORREF kDisabledText = RGB(123, 123, 123);
const COLORREF kFocusColor = RGB(18, 128, 196);
const COLORREF kFrameLight = RGB(62, 62, 247);
const COLORREF kFrameDark = RGB(5, 5, 139);
const COLORREF kSurround = RGB(226, 230, 236);
const wchar_t* const kButtonFace = L"TechnicBold";

int Ceil(int numerator, int denominator) { return (numerator + denominator - 1) / denominator; }

RECT CaptionArea(int w, int h) {
  const int insetX = Ceil(w * kButtonRim, kButtonBitmapWidth) + 2;
  const int insetY = Ceil(h * kButtonRim, kButtonBitmapHeight) + 1;
  return RECT{insetX, insetY, insetX + std::max(0, w - 3 - 2 * insetX), insetY + std::max(0, h - 2 * insetY)};
}

int TextWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

bool Ideograph(wchar_t c) { return c >= 0x2E80; }

// `text` broken into lines no wider than `width`: between words, and between
// ideographs (which stand without spaces).
std::vector<std::wstring> BreakLines(HDC dc, const std::wstring& text, int width) {
  std::vector<std::wstring> pieces;
  std::wstring piece;
  for (wchar_t c : text) {
    if (c == L' ') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      pieces.push_back(L" ");
    } else if (Ideograph(c)) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.assign(1, c);
      pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::vector<std::wstring> lines;
  std::wstring line;
  for (const std::wstring& next : pieces) {
    const std::wstring longer = line + next;
    if (!line.empty() && TextWidth(dc, longer) > width && next != L" ") {
      lines.push_back(line);
      line = next;
    } else {
      line = longer;
    }
  }
  lines.push_back(line);
  std::vector<std::wstring> trimmed;
  for (std::wstring& l : lines) {
    const auto first = l.find_first_not_of(L' ');
    if (first == std::wstring::npos) continue;
    trimmed.push_back(l.substr(first, l.find_last_not_of(L' ') - first + 1));
  }
  return trimmed;
}

}  // namespace

void PaintStatusLine(HDC dc, const RECT& box, int cell, const std::wstring& text, std::uint32_t rgb) {
  const RECT icon{box.left, box.top, box.left + kStatusCellWidth, box.top + kStatusCellHeight};
  const RECT source{cell * kStatusCellWidth, kStatusCellHeight, (cell + 1) * kStatusCellWidth, 2 * kStatusCellHeight};
  DrawSkin(dc, icon, IDB_STATUS_ICONS, true, &source);
  RECT textBox{box.left + 54, box.top + 10, box.right + 2, box.bottom + 10};
  Selected font(dc, SkinFont(L"", 12, FW_NORMAL, JapaneseText()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textBox, DT_LEFT | DT_TOP | DT_NOPREFIX);
}

void PaintProgressBar(HDC dc, const RECT& box, int position, int steps) {
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  // Drawn off screen and clipped to the bar: the bands are taller than it.
  MemoryDc memory(dc);
  GdiObject<HBITMAP> surface(CreateCompatibleBitmap(dc, w, h));
  Selected chosen(memory.get(), surface.get());
  const HDC m = memory.get();
  RECT all{0, 0, w, h};
  FillRect(m, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto draw = [&](int x, int width, int fromX, int fromY, int fromWidth) {
    if (width <= 0) return;  // a bar too short for this piece leaves it out
    const RECT target{x, 0, x + width, kBandHeight};
    const RECT source{fromX, fromY, fromX + fromWidth, fromY + kBandHeight};
    DrawSkin(m, target, IDB_PROGRESS, true, &source);
  };
  draw(0, 14, 0, 0, 14);
  draw(w - 7, 7, 126, 0, 7);
  draw(14, w - 21, 14, 0, 10);
  if (steps >= 1) {
    const int x = (w / steps) * position;
    if (position > 0 && position < steps) {
      draw(0, 14, 0, 42, 14);
      draw(x - 3, 17, 0, 84, 17);
      draw(12, x - 15, 0, 126, 5);
    } else if (position == steps) {
      draw(0, 14, 0, 42, 14);
      draw(12, w - 16, 0, 126, 5);
    }
  }
  if (position != steps) {
    const int span = w + 55;
    const int third = span / 3;
    const int offset = (span - third) / 2;
    RECT textBox{offset, 15, offset + third, h};
    const std::wstring text = std::to_wstring(position) + L" / " + std::to_wstring(steps);
    Selected font(m, SkinFont(L"", 12, FW_NORMAL, false));
    SetBkMode(m, TRANSPARENT);
    SetTextColor(m, RGB(0, 0, 0));
    DrawTextW(m, text.c_str(), static_cast<int>(text.size()), &textBox, DT_LEFT | DT_TOP | DT_NOPREFIX);
  }
  BitBlt(dc, box.left, box.top, w, h, m, 0, 0, SRCCOPY);
}

void PaintImageView(HDC dc, const RECT& box, int width, int height, const std::vector<unsigned char>* pixels) {
  const int W = box.right - box.left;
  const int H = box.bottom - box.top;
  if (W <= 0 || H <= 0) return;
  if (pixels == nullptr) width = height = kEmptyImageSize;
  // A 32-bit picture built pixel by pixel, then copied in one go.
  std::vector<std::uint32_t> off(static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
  auto rgb = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
  std::fill(off.begin(), off.end(), rgb(kSurround));
  auto hline = [&](int row, int from, int to, COLORREF c) {
    if (row < 0 || row >= H) return;
    for (int x = std::max(from, 0); x < std::min(to, W); ++x) off[static_cast<std::size_t>(row) * W + x] = rgb(c);
  };
  auto vline = [&](int column, int from, int to, COLORREF c) {
    if (column < 0 || column >= W) return;
    for (int y = std::max(from, 0); y < std::min(to, H); ++y) off[static_cast<std::size_t>(y) * W + column] = rgb(c);
  };
  const int x0 = (W - width) / 2;
  const int y0 = (H - height) / 2;
  // Top, bottom, left, right: the sides overwrite the corners.
  for (int k = 1; k <= 3; ++k) hline(y0 - k, x0 - k, x0 + width + k, kFrameLight);
  for (int j = 0; j <= 3; ++j) hline(y0 + height + j, x0 - j, x0 + width + j + 1, kFrameLight);
  for (int k = 1; k <= 3; ++k) vline(x0 - k, y0 - k, y0 + height + k, kFrameDark);
  for (int j = 0; j <= 3; ++j) vline(x0 + width + j, y0 - j, y0 + height + j, kFrameDark);
  if (pixels != nullptr && pixels->size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    for (int row = std::max(0, -y0); row < std::min(height, H - y0); ++row) {
      for (int col = std::max(0, -x0); col < std::min(width, W - x0); ++col) {
        const std::uint32_t g = (*pixels)[static_cast<std::size_t>(row) * width + col];
        off[static_cast<std::size_t>(y0 + row) * W + (x0 + col)] = (g << 16) | (g << 8) | g;
      }
    }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = W;
  info.bmiHeader.biHeight = -H;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, box.left, box.top, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, 0, 0, static_cast<UINT>(H),
                    off.data(), &info, DIB_RGB_COLORS);
}

FittedCaption FitCaption(HDC dc, const std::wstring& caption, int width, int height, int start) {
  const RECT area = CaptionArea(width, height);
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  for (int pixels = start;; --pixels) {
    FittedCaption fitted;
    fitted.font = SkinFont(kButtonFace, pixels, FW_BOLD, JapaneseText());
    fitted.pixelHeight = pixels;
    Selected font(dc, fitted.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const int lineSpacing = metrics.tmHeight + metrics.tmExternalLeading;
    if (TextWidth(dc, caption) <= areaWidth && metrics.tmHeight <= areaHeight) {
      fitted.lines = {caption};
      return fitted;
    }
    std::vector<std::wstring> lines = BreakLines(dc, caption, areaWidth);
    const bool fits = lines.size() > 1 && static_cast<int>(lines.size()) * lineSpacing <= areaHeight &&
                      std::all_of(lines.begin(), lines.end(),
                                  [&](const std::wstring& line) { return TextWidth(dc, line) <= areaWidth; });
    if (fits) {
      fitted.lines = std::move(lines);
      return fitted;
    }
    if (pixels <= kSmallestCaptionHeight) {
      fitted.lines = {caption};
      return fitted;
    }
  }
}

void PaintFlatButton(HDC dc, const RECT& box, const ButtonLook& look) {
  const int w = box.right - box.left;
  const int h = box.bottom - box.top;
  DrawSkin(dc, box, look.pressed ? IDB_BUTTON_PRESSED : IDB_BUTTON, true);
  if (look.focused) {
    // Just inside the face's edge.
    const int rimX = kButtonRim * w / kButtonBitmapWidth + 1;
    const int rimY = kButtonRim * h / kButtonBitmapHeight + 1;
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 2, kFocusColor));
    Selected chosenPen(dc, pen.get());
    Selected noBrush(dc, GetStockObject(NULL_BRUSH));
    RoundRect(dc, box.left + rimX, box.top + rimY, box.right - rimX, box.bottom - rimY,
              2 * kButtonCornerRadius * w / kButtonBitmapWidth, 2 * kButtonCornerRadius * h / kButtonBitmapHeight);
  }
  const int start = look.heightLimit > 0 ? std::min(look.fontHeight, look.heightLimit) : look.fontHeight;
  const FittedCaption fitted = FitCaption(dc, look.caption, w, h, start);
  Selected font(dc, fitted.font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.disabled ? kDisabledText : look.textColor);
  const int shift = look.pressed ? 2 : 0;
  const UINT format = DT_CENTER | DT_TOP | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE;
  if (fitted.lines.size() <= 1) {
    // One line from the top of a band as high as the characters, in the
    // button's middle.
    const int band = fitted.pixelHeight == look.fontHeight ? look.fontHeight : fitted.pixelHeight;
    const int d = (h - band) / 2;
    RECT text{box.left - 3 + shift, box.top + d + shift, box.left + w + shift, box.top + h - d + shift};
    DrawTextW(dc, look.caption.c_str(), static_cast<int>(look.caption.size()), &text, format);
    return;
  }
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int lineSpacing = metrics.tmHeight + metrics.tmExternalLeading;
  const RECT area = CaptionArea(w, h);
  int top = area.top + ((area.bottom - area.top) - static_cast<int>(fitted.lines.size()) * lineSpacing) / 2;
  for (const std::wstring& line : fitted.lines) {
    RECT text{box.left - 3 + shift, box.top + top + shift, box.left + w + shift, box.top + top + lineSpacing + shift};
    DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &text, format);
    top += lineSpacing;
  }
}

void PaintWindowButton(HDC dc, const RECT& box, bool close, bool pressed, bool focused) {
  const int bitmap = pressed ? (close ? IDB_CLOSE_PRESSED : IDB_MINIMIZE_PRESSED) : (close ? IDB_CLOSE : IDB_MINIMIZE);
  DrawSkin(dc, box, bitmap, true);
  if (focused) {
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 2, kFocusColor));
    Selected chosenPen(dc, pen.get());
    Selected noBrush(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, box.left + 2, box.top + 2, box.right - 2, box.bottom - 2);
  }
}

void PaintLabel(HDC dc, const RECT& box, const std::wstring& text, HFONT font, COLORREF color, UINT format) {
  Selected chosen(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  RECT where = box;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &where, format | DT_NOPREFIX);
}

}  // namespace dactyl::station::win32
