/*
 * Paints a skinned push button and fits its caption. Fit hands the caption, the button's size, a
 * starting height and a measuring callback to the look, which returns the pixel size and lines.
 * The paint draws the bitmap, then the focus mark inside the scaled rims, then each line in the
 * box the look computes. Fit runs again on every paint and every caption query, so its result
 * follows the current size, caption and limit.
 */
#include "station/ui/flat_silver_button.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

namespace {

using look::kButtonBitmapHeight, look::kButtonBitmapWidth, look::kButtonCornerRadius, look::kButtonRim;

}  // namespace

CFlat_Silver_Button::CFlat_Silver_Button(QWidget* parent) : CSkinButtonBase(parent) {}

void CFlat_Silver_Button::SetAppearance(const QColor& text_color, const QString& caption, int font_height,
                                        const QString& face_name) {
  m_textColor = text_color;
  m_strCaption = caption;
  m_nFontHeight = font_height;
  // Only the first call makes the font; later calls keep that first face and size even when they
  // pass another.
  if (!m_bHasFont) {
    m_font = SkinFont(face_name, font_height, 700);
    m_bHasFont = true;
  }
  update();
}

void CFlat_Silver_Button::SetCaption(const QString& caption) {
  m_strCaption = caption;
  update();
}

void CFlat_Silver_Button::LimitCaptionHeight(int pixels) {
  m_nHeightLimit = pixels;
  update();
}

QRect CFlat_Silver_Button::CaptionArea() const {
  const look::Box area = look::CaptionArea(width(), height());
  return QRect(area.x, area.y, area.width, area.height);
}

QFont CFlat_Silver_Button::FontOf(int pixels) const {
  QFont font = m_bHasFont ? m_font : this->font();
  font.setPixelSize(pixels);
  return font;
}

look::Measure CFlat_Silver_Button::Measure() const { return MeasureWith(m_bHasFont ? m_font : font()); }

look::Measure CFlat_Silver_Button::MeasureWith(const QFont& font) {
  // The callback holds its own copy of the font and resizes it to the asked pixel height before
  // each measurement.
  return [font](const std::string& text, int pixels) {
    QFont sized = font;
    sized.setPixelSize(pixels);
    const QFontMetrics metrics(sized);
    return look::TextExtent{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height(),
                            metrics.lineSpacing()};
  };
}

look::FittedCaption CFlat_Silver_Button::Fit() const {
  // The start height comes from the font's own pixel size together with the limit set by
  // LimitCaptionHeight.
  const int own = m_bHasFont ? m_font.pixelSize() : font().pixelSize();
  return look::FitCaption(m_strCaption.toStdString(), width(), height(), look::StartHeight(own, m_nHeightLimit),
                          Measure());
}

QFont CFlat_Silver_Button::CaptionFont() const { return FontOf(Fit().pixels); }

QStringList CFlat_Silver_Button::CaptionLines() const {
  QStringList lines;
  for (const std::string& line : Fit().lines) lines << QString::fromStdString(line);
  return lines;
}

// Handling a double click as a press makes a quick second click count as a click of its own.
void CFlat_Silver_Button::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CFlat_Silver_Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool pressed = IsPressed();
  painter.drawPixmap(rect(), SkinBitmapKeyed(pressed ? kBitmapButtonPressed : kBitmapButton));

  const int w = width();
  const int h = height();
  // These factors scale from the bitmap's design size to the widget, so rim and corner radius
  // follow the stretch.
  const qreal sx = qreal(w) / kButtonBitmapWidth;
  const qreal sy = qreal(h) / kButtonBitmapHeight;
  // Just inside the face's edge.
  const QRectF face(kButtonRim * sx + 1, kButtonRim * sy + 1, w - 2 * kButtonRim * sx - 2, h - 2 * kButtonRim * sy - 2);
  PaintFocusMark(painter, face, kButtonCornerRadius * sx - 1, kButtonCornerRadius * sy - 1);

  const look::FittedCaption fitted = Fit();
  painter.setFont(FontOf(fitted.pixels));
  painter.setPen(State() == kStateDisabled ? DisabledTextColor() : m_textColor);
  // Descenders may reach below the rectangle: let them show.
  const int flags = TextFlagsToAlignment(5) | Qt::TextDontClip;
  const QPoint shift = pressed ? QPoint(2, 2) : QPoint(0, 0);
  const std::vector<look::Box> boxes = look::CaptionLineBoxes(fitted, w, h, Measure());
  // Stops at the shorter of the two lists, so a line without a box is not drawn.
  for (std::size_t i = 0; i < fitted.lines.size() && i < boxes.size(); ++i) {
    const look::Box& b = boxes[i];
    painter.drawText(QRect(b.x, b.y, b.width, b.height).translated(shift), flags,
                     QString::fromStdString(fitted.lines[i]));
  }
}

}  // namespace dactyl::station
