#include "station/ui/flat_silver_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

#include "station/ui/skin.h"

namespace dactyl::station {

namespace {

// The button bitmap (270 x 125): a rim of 8 pixels around the face, whose
// corners are rounded with a radius of 28.
constexpr int kBitmapWidth = 270;
constexpr int kBitmapHeight = 125;
constexpr int kRim = 8;
constexpr int kCornerRadius = 28;

int Ceil(int numerator, int denominator) { return (numerator + denominator - 1) / denominator; }

// `text` broken into lines no wider than `width` where the script allows a
// break (between words, between ideographs).
QStringList BreakLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const QString part = text.mid(line.textStart(), line.textLength()).trimmed();
    if (!part.isEmpty()) lines << part;
  }
  layout.endLayout();
  return lines;
}

}  // namespace

CFlat_Silver_Button::CFlat_Silver_Button(QWidget* parent) : CSkinButtonBase(parent) {}

void CFlat_Silver_Button::SetAppearance(const QColor& text_color, const QString& caption, int font_height,
                                        const QString& face_name) {
  m_textColor = text_color;
  m_strCaption = caption;
  m_nFontHeight = font_height;
  if (!m_bHasFont) {
    m_font = SkinFont(face_name, font_height, 700);
    m_bHasFont = true;
  }
  update();
}

void CFlat_Silver_Button::SetCaption(const QString& caption) {
  RunOnUiThread(this, [this, caption] {
    m_strCaption = caption;
    update();
  });
}

void CFlat_Silver_Button::LimitCaptionHeight(int pixels) {
  m_nHeightLimit = pixels;
  update();
}

QRect CFlat_Silver_Button::CaptionArea() const {
  const int w = width();
  const int h = height();
  const int inset_x = Ceil(w * kRim, kBitmapWidth) + 2;
  const int inset_y = Ceil(h * kRim, kBitmapHeight) + 1;
  return QRect(inset_x, inset_y, std::max(0, w - 3 - 2 * inset_x), std::max(0, h - 2 * inset_y));
}

int CFlat_Silver_Button::StartHeight() const {
  const int own = m_font.pixelSize();
  return m_nHeightLimit > 0 ? std::min(own, m_nHeightLimit) : own;
}

CFlat_Silver_Button::Fitted CFlat_Silver_Button::Fit(const QString& caption, int start) const {
  if (!m_bHasFont) return {font(), {caption}};
  const QRect area = CaptionArea();
  for (int pixels = start;; --pixels) {
    QFont font = m_font;
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(caption) <= area.width() && metrics.height() <= area.height()) {
      return {font, {caption}};
    }
    const QStringList lines = BreakLines(caption, font, area.width());
    const bool fits = lines.size() > 1 && static_cast<int>(lines.size()) * metrics.lineSpacing() <= area.height() &&
                      std::all_of(lines.begin(), lines.end(),
                                  [&](const QString& line) { return metrics.horizontalAdvance(line) <= area.width(); });
    if (fits) return {font, lines};
    if (pixels <= kSmallestCaptionHeight) return {font, {caption}};
  }
}

QFont CFlat_Silver_Button::CaptionFont() const { return Fit(m_strCaption, StartHeight()).font; }

QStringList CFlat_Silver_Button::CaptionLines() const { return Fit(m_strCaption, StartHeight()).lines; }

int CFlat_Silver_Button::FittingHeight(const QString& caption, int start) const {
  return Fit(caption, start).font.pixelSize();
}

void CFlat_Silver_Button::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CFlat_Silver_Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool pressed = IsPressed();
  painter.drawPixmap(rect(), SkinBitmapKeyed(pressed ? kBitmapButtonPressed : kBitmapButton));

  const int w = width();
  const int h = height();
  const qreal sx = qreal(w) / kBitmapWidth;
  const qreal sy = qreal(h) / kBitmapHeight;
  // Just inside the face's edge.
  const QRectF face(kRim * sx + 1, kRim * sy + 1, w - 2 * kRim * sx - 2, h - 2 * kRim * sy - 2);
  PaintFocusMark(painter, face, kCornerRadius * sx - 1, kCornerRadius * sy - 1);

  const Fitted fitted = Fit(m_strCaption, StartHeight());
  painter.setFont(fitted.font);
  painter.setPen(State() == kStateDisabled ? DisabledTextColor() : m_textColor);
  // Descenders may reach below the rectangle: let them show.
  const int flags = TextFlagsToAlignment(5) | Qt::TextDontClip;
  const QPoint shift = pressed ? QPoint(2, 2) : QPoint(0, 0);
  if (fitted.lines.size() <= 1) {
    // One line from the top of a band as high as the characters, in the
    // button's middle.
    const int height = fitted.font.pixelSize() == m_font.pixelSize() ? m_nFontHeight : fitted.font.pixelSize();
    const int d = (h - height) / 2;
    const QRect text_rect(QPoint(-3, d), QPoint(w - 1, h - d - 1));  // right and bottom exclusive: w, h - d
    painter.drawText(text_rect.translated(shift), flags, m_strCaption);
    return;
  }
  // Several lines, the block in the middle of the caption area.
  const QFontMetrics metrics(fitted.font);
  const QRect area = CaptionArea();
  int top = area.top() + (area.height() - static_cast<int>(fitted.lines.size()) * metrics.lineSpacing()) / 2;
  for (const QString& line : fitted.lines) {
    painter.drawText(QRect(-3, top, w + 3, metrics.lineSpacing()).translated(shift), flags, line);
    top += metrics.lineSpacing();
  }
}

}  // namespace dactyl::station
