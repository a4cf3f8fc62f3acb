// The main window: a frameless, skinned dialog. For now it shows the window's
// background, its strips and a first set of controls; its rows, flows and
// device state come next.
#pragma once

#include <QDialog>
#include <QRect>

#include <array>

namespace dactyl::station {

class CAlarmIndicator;
class CArrowProgressBar;
class CBackground;
class CCloseWindowButton;
class CFlat_Silver_Button;
class CFrameView;
class CMinimizeWindowButton;
class CMyFont;

class CDactylStationDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CDactylStationDlg(QWidget* parent = nullptr);
  ~CDactylStationDlg() override;

  // Positions of the window's resource layout are in dialog units of its
  // 9-point font: 7/4 pixel across and 15/8 pixel down per unit.
  static QRect DialogUnitsToPixels(int x, int y, int width, int height);

  CAlarmIndicator* StatusLine() const { return m_statusLine; }
  CFrameView* ImageView() const { return m_imageView; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CFlat_Silver_Button* AddButton(int x, int y, int width, int height, const QString& caption,
                                 const QColor& color, int font_height);

  CBackground* m_titleStrip = nullptr;
  CBackground* m_bottomStrip = nullptr;
  CCloseWindowButton* m_closeButton = nullptr;
  CMinimizeWindowButton* m_minimizeButton = nullptr;
  CMyFont* m_appName = nullptr;
  CAlarmIndicator* m_statusLine = nullptr;
  CFrameView* m_imageView = nullptr;
  std::array<CArrowProgressBar*, 5> m_progress{};
};

// The main window of the process, for the click routines.
extern CDactylStationDlg* theMainDialog;

}  // namespace dactyl::station
