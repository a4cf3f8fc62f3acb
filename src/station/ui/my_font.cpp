/*
 * A label that draws its text with a font of its own, and only once it is marked ready. MakeFont
 * builds that font from the stored face and height.
 */
#include "station/ui/my_font.h"

#include <QPainter>

#include "station/ui/skin.h"

namespace dactyl::station {

CMyFont::CMyFont(QWidget* parent) : QWidget(parent) {}

void CMyFont::SetText(const QString& text) {
  m_strText = text.left(255);
  update();
}

// Face or height set after this call do not change the font until it is called again.
void CMyFont::MakeFont(int weight) { m_font = SkinFont(m_strFaceName, m_nFontHeight, weight); }

void CMyFont::SetReady(bool ready) {
  m_bReady = ready;
  update();
}

void CMyFont::paintEvent(QPaintEvent*) {
  if (!m_bReady) return;
  QPainter painter(this);
  painter.setFont(m_font);
  painter.setPen(m_textColor);
  painter.drawText(rect(), TextFlagsToAlignment(m_nFormatFlags), m_strText);
}

}  // namespace dactyl::station
