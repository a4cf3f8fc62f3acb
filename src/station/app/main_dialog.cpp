#include "station/app/main_dialog.h"

#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include "station/ui/alarm_indicator.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/background.h"
#include "station/ui/close_window_button.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/frame_view.h"
#include "station/ui/minimize_window_button.h"
#include "station/ui/my_font.h"
#include "station/ui/skin.h"

namespace dactyl::station {

CDactylStationDlg* theMainDialog = nullptr;

namespace {

const QString kButtonFace = QStringLiteral("TechnicBold");
const QColor kRowTextColor(0, 116, 159);
const QColor kCommandTextColor(50, 50, 50);

void CloseMainDialog() {
  if (theMainDialog != nullptr) theMainDialog->accept();
}

void MinimizeMainDialog() {
  if (theMainDialog != nullptr) theMainDialog->showMinimized();
}

}  // namespace

QRect CDactylStationDlg::DialogUnitsToPixels(int x, int y, int width, int height) {
  const int left = x * 7 / 4;
  const int top = y * 15 / 8;
  return QRect(QPoint(left, top), QPoint((x + width) * 7 / 4 - 1, (y + height) * 15 / 8 - 1));
}

CDactylStationDlg::CDactylStationDlg(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
  theMainDialog = this;
  setWindowTitle(QStringLiteral("DactylStation"));
  setWindowIcon(QIcon(SkinIcon()));
  const QRect client = DialogUnitsToPixels(0, 0, 469, 213);
  setFixedSize(client.size());
  // Rounded corners: ellipses of 20 x 20 pixels.
  QPainterPath outline;
  outline.addRoundedRect(QRectF(client), 10, 10);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));

  m_titleStrip = new CBackground(this);
  m_titleStrip->setGeometry(DialogUnitsToPixels(0, 0, 469, 24));
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(DialogUnitsToPixels(0, 199, 469, 14));
  m_bottomStrip->SetAppearance(1);

  m_closeButton = new CCloseWindowButton(this);
  m_closeButton->setGeometry(DialogUnitsToPixels(450, 4, 15, 15));
  m_closeButton->SetClickRoutine(&CloseMainDialog);
  m_minimizeButton = new CMinimizeWindowButton(this);
  m_minimizeButton->setGeometry(DialogUnitsToPixels(433, 4, 15, 15));
  m_minimizeButton->SetClickRoutine(&MinimizeMainDialog);

  m_appName = new CMyFont(this);
  m_appName->setGeometry(DialogUnitsToPixels(3, 10, 187, 13));
  m_appName->SetText(QStringLiteral("Kest DactylStation"));
  m_appName->SetFontHeight(17);
  m_appName->SetFormatFlags(8);
  m_appName->SetFaceName(QStringLiteral("BankGothic Lt BT"));
  m_appName->SetTextColor(Qt::white);
  m_appName->MakeFont(700);
  m_appName->SetReady(true);

  m_statusLine = new CAlarmIndicator(this);
  m_statusLine->setGeometry(DialogUnitsToPixels(6, 26, 434, 20));

  m_imageView = new CFrameView(this);
  m_imageView->setGeometry(DialogUnitsToPixels(359, 50, 104, 103));
  m_imageView->ClearImage();

  // The finger rows: their buttons wait for a reader, so they start disabled.
  // (Their captions come from the text table once the rows are wired.)
  static const int kRowY[5] = {50, 75, 100, 125, 150};
  for (int row = 0; row < 5; ++row) {
    const int font_height = row == 0 ? 13 : 15;
    AddButton(41, kRowY[row], 40, 20, QStringLiteral("Enroll"), kRowTextColor, font_height)
        ->SetState(CSkinButtonBase::kStateDisabled);
    AddButton(82, kRowY[row], 84, 20, QStringLiteral("Verify"), kRowTextColor, font_height)
        ->SetState(CSkinButtonBase::kStateDisabled);
    AddButton(167, kRowY[row], 78, 20, QStringLiteral("Remove"), kRowTextColor, font_height)
        ->SetState(CSkinButtonBase::kStateDisabled);
    m_progress[static_cast<std::size_t>(row)] = new CArrowProgressBar(this);
    m_progress[static_cast<std::size_t>(row)]->setGeometry(DialogUnitsToPixels(247, kRowY[row], 108, 20));
    m_progress[static_cast<std::size_t>(row)]->SetStepCount(8);
  }
  AddButton(41, 173, 65, 22, QStringLiteral("Turn on"), kCommandTextColor, 15)
      ->SetState(CSkinButtonBase::kStateDisabled);
  AddButton(108, 173, 70, 22, QStringLiteral("Identify"), kCommandTextColor, 15)
      ->SetState(CSkinButtonBase::kStateDisabled);
  AddButton(180, 173, 76, 22, QStringLiteral("Cancel"), kCommandTextColor, 15)
      ->SetState(CSkinButtonBase::kStateDisabled);
  AddButton(258, 173, 84, 22, QStringLiteral("Setting"), kCommandTextColor, 15);
}

CDactylStationDlg::~CDactylStationDlg() {
  if (theMainDialog == this) theMainDialog = nullptr;
}

CFlat_Silver_Button* CDactylStationDlg::AddButton(int x, int y, int width, int height,
                                                  const QString& caption, const QColor& color,
                                                  int font_height) {
  auto* button = new CFlat_Silver_Button(this);
  button->setGeometry(DialogUnitsToPixels(x, y, width, height));
  button->SetAppearance(color, caption, font_height, kButtonFace);
  return button;
}

void CDactylStationDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmap(kBitmapWindow));
}

void CDactylStationDlg::mousePressEvent(QMouseEvent* event) {
  // The window has no caption: it is dragged from anywhere on its surface.
  if (event->button() == Qt::LeftButton && windowHandle() != nullptr) {
    windowHandle()->startSystemMove();
  }
  QDialog::mousePressEvent(event);
}

}  // namespace dactyl::station
