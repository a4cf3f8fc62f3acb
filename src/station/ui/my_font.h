// A label with a font of its own (the application's name on the title strip).
// The owner sets the fields, makes the font and marks it ready; until then
// nothing is drawn.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace dactyl::station {

class CMyFont : public QWidget {
  Q_OBJECT
 public:
  explicit CMyFont(QWidget* parent = nullptr);

  void SetFontHeight(int height) { m_nFontHeight = height; }
  void SetFormatFlags(unsigned flags) { m_nFormatFlags = flags; }
  void SetFaceName(const QString& face) { m_strFaceName = face.left(255); }
  // At most 255 characters are kept.
  void SetText(const QString& text);
  void SetTextColor(const QColor& color) { m_textColor = color; }
  // Makes the font from the height and face (weight 700 is bold); a face the
  // machine lacks is replaced by a bold sans-serif one.
  void MakeFont(int weight);
  void SetReady(bool ready);

  QString Text() const { return m_strText; }
  QFont Font() const { return m_font; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nFontHeight = 0;
  unsigned m_nFormatFlags = 0;
  QString m_strFaceName;
  QString m_strText;
  QColor m_textColor{0, 0, 0};
  QFont m_font;
  bool m_bReady = false;
};

}  // namespace dactyl::station
