/*
 * Draws the skin's controls into whatever device context it is given, taking the pictures from
 * skin bitmaps through DrawSkin and the geometry from the look layer. The progress bar is composed
 * in a memory bitmap from band pieces the look plans, then copied onto the target. The image view
 * is blitted from a 32-bit pixel buffer. Buttons get a bitmap face, an optional focus outline and
 * a caption fitted by look through CaptionMeasure, which selects the bold button face at each size
 * it is asked about.
 */
#include "station/win32/painters.h"

#include <algorithm>

#include "station/win32/gdi_handles.h"
#include "station/win32/resource_ids.h"
#include "station/look/progress_plan.h"
#include "station/win32/skin.h"
#include "station/win32/wide_text.h"

namespace dactyl::station::win32 {

namespace {

using look::kButtonBitmapHeight, look::kButtonBitmapWidth, look::kButtonCornerRadius, look::kButtonRim;

const COLORREF kDisabledText = RGB(123, 123, 123);
const COLORREF kFocusColor = RGB(18, 128, 196);
const wchar_t* const kButtonFace = L"TechnicBold";

}  // namespace

void PaintStatusLine(HDC dc, const RECT& box, int cell, const std::wstring& text, std::uint32_t rgb) {
  const RECT icon{box.left, box.top, box.left + kStatusCellWidth, box.top + kStatusCellHeight};
  // The cells sit on the bitmap's second row, each 52x34. For example, cell 2 is read from x 104
  // to 156 and y 34 to 68.
  const RECT source{cell * kStatusCellWidth, kStatusCellHeight, (cell + 1) * kStatusCellWidth, 2 * kStatusCellHeight};
  DrawSkin(dc, icon, IDB_STATUS_ICONS, true, &source);
  // The text starts 54 px from the left, just past the 52-px icon, and 10 px down. The bottom
  // moves down by the same 10, so the box keeps its height.
  RECT textBox{box.left + 54, box.top + 10, box.right + 2, box.bottom + 10};
  Selected font(dc, SkinFont(L"", 12, FW_NORMAL, JapaneseText()));
  SetBkMode(dc, TRANSPARENT);
  // The 0xRRGGBB value is split into channels. For example, 0xFF1414 gives (255, 20, 20).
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
  // White shows wherever no band piece is drawn.
  FillRect(m, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Selected font(m, SkinFont(L"", 12, FW_NORMAL, false));
  // The plan measures its label with the same 12-px font selected in the memory context, so its
  // text box matches what DrawTextW draws.
  const look::ProgressPlan plan = look::PlanProgressBar(w, h, position, steps, [m](const std::string& text) {
    const std::wstring wide = Wide(text);
    SIZE size{};
    GetTextExtentPoint32W(m, wide.c_str(), static_cast<int>(wide.size()), &size);
    return static_cast<int>(size.cx);
  });
  for (const look::BandPiece& piece : plan.pieces) {
    const RECT target{piece.to.x, piece.to.y, piece.to.x + piece.to.width, piece.to.y + piece.to.height};
    const RECT source{piece.from.x, piece.from.y, piece.from.x + piece.from.width, piece.from.y + piece.from.height};
    DrawSkin(m, target, IDB_PROGRESS, true, &source);
  }
  if (plan.showText) {
    const look::Box& t = plan.textBox;
    RECT textBox{t.x, t.y, t.x + t.width, t.y + t.height};
    const std::wstring text = Wide(plan.text);
    SetBkMode(m, TRANSPARENT);
    SetTextColor(m, RGB(0, 0, 0));
    DrawTextW(m, text.c_str(), static_cast<int>(text.size()), &textBox, DT_LEFT | DT_TOP | DT_NOPREFIX);
  }
  // Only the bar's own w by h is copied, which clips the taller bands.
  BitBlt(dc, box.left, box.top, w, h, m, 0, 0, SRCCOPY);
}

void PaintImageView(HDC dc, const RECT& box, const look::ShownImage& image) {
  const int W = box.right - box.left;
  const int H = box.bottom - box.top;
  // An empty or inverted box draws nothing and asks the look for no frame.
  if (W <= 0 || H <= 0) return;
  const std::vector<std::uint32_t> picture = look::PaintImageFrame(W, H, image);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = W;
  // The negative height makes the DIB top-down, matching a buffer that starts with the top row.
  info.bmiHeader.biHeight = -H;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, box.left, box.top, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, 0, 0, static_cast<UINT>(H),
                    picture.data(), &info, DIB_RGB_COLORS);
}

look::Measure CaptionMeasure(HDC dc) {
  return [dc](const std::string& text, int pixels) {
    Selected font(dc, SkinFont(kButtonFace, pixels, FW_BOLD, JapaneseText()));
    const std::wstring wide = Wide(text);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return look::TextExtent{size.cx, metrics.tmHeight, metrics.tmHeight + metrics.tmExternalLeading};
  };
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
  const look::Measure measure = CaptionMeasure(dc);
  const std::string caption = Narrow(look.caption);
  const look::FittedCaption fitted =
      look::FitCaption(caption, w, h, look::StartHeight(look.fontHeight, look.heightLimit), measure);
  Selected font(dc, SkinFont(kButtonFace, fitted.pixels, FW_BOLD, JapaneseText()));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, look.disabled ? kDisabledText : look.textColor);
  // A pressed caption moves 2 px right and down.
  const int shift = look.pressed ? 2 : 0;
  const UINT format = DT_CENTER | DT_TOP | DT_NOPREFIX | DT_NOCLIP | DT_SINGLELINE;
  const std::vector<look::Box> boxes = look::CaptionLineBoxes(fitted, w, h, measure);
  // Bounded by both counts, so neither vector is indexed past its end.
  for (std::size_t i = 0; i < fitted.lines.size() && i < boxes.size(); ++i) {
    const look::Box& b = boxes[i];
    RECT text{box.left + b.x + shift, box.top + b.y + shift, box.left + b.x + b.width + shift,
              box.top + b.y + b.height + shift};
    const std::wstring line = Wide(fitted.lines[i]);
    DrawTextW(dc, line.c_str(), static_cast<int>(line.size()), &text, format);
  }
}

void PaintWindowButton(HDC dc, const RECT& box, bool close, bool pressed, bool focused) {
  const int bitmap = pressed ? (close ? IDB_CLOSE_PRESSED : IDB_MINIMIZE_PRESSED) : (close ? IDB_CLOSE : IDB_MINIMIZE);
  DrawSkin(dc, box, bitmap, true);
  if (focused) {
    GdiObject<HPEN> pen(CreatePen(PS_SOLID, 2, kFocusColor));
    Selected chosenPen(dc, pen.get());
    Selected noBrush(dc, GetStockObject(NULL_BRUSH));
    // The focus ring is an ellipse inset 2 px on each side.
    Ellipse(dc, box.left + 2, box.top + 2, box.right - 2, box.bottom - 2);
  }
}

void PaintLabel(HDC dc, const RECT& box, const std::wstring& text, HFONT font, COLORREF color, UINT format) {
  Selected chosen(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, color);
  // DrawTextW takes a non-const rectangle, hence the copy. DT_NOPREFIX keeps '&' literal.
  RECT where = box;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &where, format | DT_NOPREFIX);
}

}  // namespace dactyl::station::win32
