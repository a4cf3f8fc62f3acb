// The push button: a silver bitmap stretched to the button, a bold caption
// that moves 2 pixels right and down while pressed, grey when disabled.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "station/ui/skin_button.h"

namespace dactyl::station {

class CFlat_Silver_Button : public CSkinButtonBase {
  Q_OBJECT
 public:
  explicit CFlat_Silver_Button(QWidget* parent = nullptr);

  // Stores colour, caption and character height; the font is made at the
  // first call (bold, the face or a sans-serif stand-in) and kept.
  void SetAppearance(const QColor& text_color, const QString& caption, int font_height,
                     const QString& face_name);
  // Safe from any thread.
  void SetCaption(const QString& caption);
  QString Caption() const { return m_strCaption; }

  static QColor DisabledTextColor() { return QColor(123, 123, 123); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A quick second click is a click of its own.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int m_nFontHeight = 0;
  bool m_bHasFont = false;
  QFont m_font;
  QColor m_textColor{0, 0, 0};
  QString m_strCaption;
};

}  // namespace dactyl::station
