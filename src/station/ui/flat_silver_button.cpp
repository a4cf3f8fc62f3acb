#include "station/ui/flat_silver_button.h"

#include <QMouseEvent>
#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CFlat_Silver_Button::CFlat_Silver_Button(QWidget* parent) : CSkinButtonBase(parent) {}

void CFlat_Silver_Button::SetAppearance(const QColor& text_color, const QString& caption,
                                        int font_height, const QString& face_name) {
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

void CFlat_Silver_Button::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CFlat_Silver_Button::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool pressed = IsPressed();
  painter.drawPixmap(rect(), SkinBitmapKeyed(pressed ? kBitmapButtonPressed : kBitmapButton));

  const int w = width();
  const int h = height();
  const int d = (h - m_nFontHeight) / 2;
  QRect text_rect(QPoint(-3, d), QPoint(w - 1, h - d - 1));  // right and bottom exclusive: w, h - d
  if (pressed) text_rect.translate(2, 2);
  if (m_bHasFont) painter.setFont(m_font);
  painter.setPen(State() == kStateDisabled ? DisabledTextColor() : m_textColor);
  // Descenders may reach below the rectangle: let them show.
  painter.drawText(text_rect, TextFlagsToAlignment(5) | Qt::TextDontClip, m_strCaption);
}

}  // namespace dactyl::station
