#include "station/look/caption_fit.h"

#include <algorithm>

namespace dactyl::station::look {

namespace {

// A caption keeps 4 pixels from the bitmap's rim on either side, clear of
// the face's rounded ends.
constexpr int kSideMargin = 4;

int Ceil(int numerator, int denominator) { return (numerator + denominator - 1) / denominator; }

// The code point starting at `text[at]` and how many bytes it takes.
char32_t Decode(const std::string& text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = 1;  // a cut sequence: one byte at a time
  if (length == 1) return lead;
  char32_t c = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(at + i) & 0x3F);
  return c;
}

bool Ideograph(char32_t c) { return c >= 0x2E80; }

std::string Trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

}  // namespace

Box CaptionArea(int width, int height) {
  const int insetX = Ceil(width * kButtonRim, kButtonBitmapWidth) + kSideMargin;
  const int insetY = Ceil(height * kButtonRim, kButtonBitmapHeight) + 1;
  return Box{insetX, insetY, std::max(0, width - 3 - 2 * insetX), std::max(0, height - 2 * insetY)};
}

std::vector<std::string> BreakCaption(const std::string& text, int width, int pixels, const Measure& measure) {
  // Pieces that stay together: a word, a space, one ideograph.
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    const char32_t c = Decode(text, at, length);
    if (c == U' ' || Ideograph(c)) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
      pieces.push_back(text.substr(at, length));
    } else {
      piece += text.substr(at, length);
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& next : pieces) {
    const std::string longer = line + next;
    if (next != " " && !Trimmed(line).empty() && measure(Trimmed(longer), pixels).width > width) {
      lines.push_back(Trimmed(line));
      line = next;
    } else {
      line = longer;
    }
  }
  if (!Trimmed(line).empty()) lines.push_back(Trimmed(line));
  return lines;
}

FittedCaption FitCaption(const std::string& caption, int width, int height, int start, const Measure& measure) {
  const Box area = CaptionArea(width, height);
  // One line a little smaller reads better than a caption cut in two (a
  // word of ideographs would leave a character alone on its line).
  for (int pixels = start; pixels >= kReadableCaptionHeight; --pixels) {
    const TextExtent whole = measure(caption, pixels);
    if (whole.width <= area.width && whole.height <= area.height) return {pixels, {caption}};
  }
  for (int pixels = start;; --pixels) {
    const TextExtent whole = measure(caption, pixels);
    if (whole.width <= area.width && whole.height <= area.height) return {pixels, {caption}};
    std::vector<std::string> lines = BreakCaption(caption, area.width, pixels, measure);
    const bool fits = lines.size() > 1 && static_cast<int>(lines.size()) * whole.lineSpacing <= area.height &&
                      std::all_of(lines.begin(), lines.end(),
                                  [&](const std::string& line) { return measure(line, pixels).width <= area.width; });
    if (fits) return {pixels, std::move(lines)};
    if (pixels <= kSmallestCaptionHeight) return {pixels, {caption}};
  }
}

std::vector<Box> CaptionLineBoxes(const FittedCaption& fitted, int width, int height, const Measure& measure) {
  if (fitted.lines.size() <= 1) {
    const int d = (height - fitted.pixels) / 2;
    return {Box{-3, d, width + 3, height - 2 * d}};
  }
  const int spacing = measure(fitted.lines.front(), fitted.pixels).lineSpacing;
  const Box area = CaptionArea(width, height);
  int top = area.y + (area.height - static_cast<int>(fitted.lines.size()) * spacing) / 2;
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < fitted.lines.size(); ++i, top += spacing)
    boxes.push_back(Box{-3, top, width + 3, spacing});
  return boxes;
}

int SharedCaptionHeight(const std::vector<CaptionGroupMember>& group, const Measure& measure) {
  int start = 0;
  for (const CaptionGroupMember& member : group) start = std::max(start, member.ownHeight);
  int shared = start;
  for (const CaptionGroupMember& member : group) {
    if (!member.shown) continue;
    // From the group's height, not the member's own: a lower member does
    // not pull the others down to its height.
    for (const std::string& caption : member.captions) {
      shared = std::min(shared, FitCaption(caption, member.width, member.height, start, measure).pixels);
    }
  }
  return shared;
}

}  // namespace dactyl::station::look
