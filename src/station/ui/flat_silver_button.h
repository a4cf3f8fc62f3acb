// The push button: a silver bitmap stretched to the button, a bold caption
// that moves 2 pixels right and down while pressed, grey when disabled.
//
// The caption is fitted by the look (the same rule as the Win32 window's),
// measured with this button's font: whole, on one line at the button's own
// height when it fits between the bitmap's rims, otherwise broken into lines
// where the button is tall enough, and only when neither fits a pixel
// smaller. Touched on the UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include "station/look/caption_fit.h"
#include "station/ui/skin_button.h"

namespace dactyl::station {

class CFlat_Silver_Button : public CSkinButtonBase {
  Q_OBJECT
 public:
  explicit CFlat_Silver_Button(QWidget* parent = nullptr);

  // Stores colour, caption and character height; the font is made at the
  // first call (bold, the face or a sans-serif stand-in) and kept.
  void SetAppearance(const QColor& text_color, const QString& caption, int font_height, const QString& face_name);
  void SetCaption(const QString& caption);
  QString Caption() const { return m_strCaption; }

  static QColor DisabledTextColor() { return QColor(123, 123, 123); }
  static constexpr int kSmallestCaptionHeight = look::kSmallestCaptionHeight;

  // Where the caption must stay: inside the rims of the bitmap, centred as
  // the caption is (1.5 pixels left of the button's middle).
  QRect CaptionArea() const;
  // The font the caption is drawn with now, and its lines (one unless it
  // had to break).
  QFont CaptionFont() const;
  QStringList CaptionLines() const;
  // Caps the character height captions start from (0: no cap), so that a
  // row of buttons can share one height.
  void LimitCaptionHeight(int pixels);
  // How this button's font measures text, for the look; and any font.
  look::Measure Measure() const;
  static look::Measure MeasureWith(const QFont& font);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A quick second click is a click of its own.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  look::FittedCaption Fit() const;
  QFont FontOf(int pixels) const;

  int m_nFontHeight = 0;
  bool m_bHasFont = false;
  QFont m_font;
  QColor m_textColor{0, 0, 0};
  QString m_strCaption;
  int m_nHeightLimit = 0;
};

}  // namespace dactyl::station
