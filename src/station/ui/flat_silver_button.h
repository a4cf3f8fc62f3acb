// The push button: a silver bitmap stretched to the button, a bold caption
// that moves 2 pixels right and down while pressed, grey when disabled.
//
// The caption always shows whole. It is drawn on one line at the button's
// font height when it fits between the bitmap's rims; otherwise it breaks
// into lines where the button is tall enough (a tall or square button); only
// when neither fits does the font get smaller, a pixel at a time.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include "station/ui/skin_button.h"

namespace dactyl::station {

class CFlat_Silver_Button : public CSkinButtonBase {
  Q_OBJECT
 public:
  explicit CFlat_Silver_Button(QWidget* parent = nullptr);

  // Stores colour, caption and character height; the font is made at the
  // first call (bold, the face or a sans-serif stand-in) and kept.
  void SetAppearance(const QColor& text_color, const QString& caption, int font_height, const QString& face_name);
  // Safe from any thread.
  void SetCaption(const QString& caption);
  QString Caption() const { return m_strCaption; }

  static QColor DisabledTextColor() { return QColor(123, 123, 123); }
  // The smallest character height a caption is made to fit with.
  static constexpr int kSmallestCaptionHeight = 9;

  // Where the caption must stay: inside the rims of the bitmap, centred as
  // the caption is (1.5 pixels left of the button's middle).
  QRect CaptionArea() const;
  // The font the caption is drawn with now, and its lines (one unless it
  // had to break).
  QFont CaptionFont() const;
  QStringList CaptionLines() const;
  // The character height `caption` would be drawn with on this button, when
  // it started from `start` pixels.
  int FittingHeight(const QString& caption, int start) const;
  // Caps the character height captions start from (0: no cap), so that a
  // row of buttons can share one height.
  void LimitCaptionHeight(int pixels);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // A quick second click is a click of its own.
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct Fitted {
    QFont font;
    QStringList lines;
  };
  Fitted Fit(const QString& caption, int start) const;
  int StartHeight() const;

  int m_nFontHeight = 0;
  bool m_bHasFont = false;
  QFont m_font;
  QColor m_textColor{0, 0, 0};
  QString m_strCaption;
  int m_nHeightLimit = 0;
};

}  // namespace dactyl::station
