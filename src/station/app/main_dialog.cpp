#include "station/app/main_dialog.h"

#include <QCoreApplication>
#include <ctime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "station/app/about_dialog.h"
#include "station/app/device_change_monitor.h"
#include "station/core/bitmap_file.h"
#include "station/core/station_paths.h"
#include "station/core/ui_text.h"
#include "station/app/setting_windows.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/background.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/frame_view.h"
#include "station/ui/my_font.h"
#include "station/ui/skin.h"
#include "station/ui/window_button.h"
#include "station/ui/window_position.h"

namespace dactyl::station {

CDactylStationDlg* theMainDialog = nullptr;

namespace {

// The face of every button's bold font.
const QString kButtonFace = QStringLiteral("TechnicBold");
const QColor kRowTextColor(0, 116, 159);
const QColor kCommandTextColor(50, 50, 50);
const QColor kFingerLabelColor(34, 92, 155);
constexpr int kAboutCommand = 16;

constexpr int kRowY[5] = {50, 75, 100, 125, 150};
constexpr int kLabelY[5] = {56, 80, 106, 131, 156};

// The about box's entry of the window menu: string 101.
QString AboutMenuText() { return QString::fromStdString(LoadUiString(kAboutMenuStringId)); }

// Buttons that stand together share one caption height: the largest at which
// every caption each of them shows fits.
struct CaptionGroupMember {
  CFlat_Silver_Button* button;
  QStringList captions;
};
// A button whose own height is smaller (row 1) keeps it.
void ShareCaptionHeight(const std::vector<CaptionGroupMember>& group) {
  int start = 0;
  for (const CaptionGroupMember& member : group) start = std::max(start, member.button->CaptionFont().pixelSize());
  int shared = start;
  for (const CaptionGroupMember& member : group) {
    if (member.button->isHidden()) continue;
    for (const QString& caption : member.captions) {
      shared = std::min(shared, member.button->FittingHeight(caption, start));
    }
  }
  for (const CaptionGroupMember& member : group) member.button->LimitCaptionHeight(shared);
}
}  // namespace

QRect CDactylStationDlg::DialogUnitsToPixels(int x, int y, int width, int height) {
  const int left = x * 7 / 4;
  const int top = y * 15 / 8;
  return QRect(QPoint(left, top), QPoint((x + width) * 7 / 4 - 1, (y + height) * 15 / 8 - 1));
}

CDactylStationDlg::CDactylStationDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
  // The process-wide pointer is set before anything else, so whatever the
  // construction starts finds the window.
  theMainDialog = this;
  setWindowTitle(QStringLiteral("DactylStation"));
  setWindowIcon(QIcon(SkinIcon()));

  // The controls of the resource layout.
  setFixedSize(DialogUnitsToPixels(0, 0, 469, 213).size());
  m_titleStrip = new CBackground(this);
  m_titleStrip->setGeometry(DialogUnitsToPixels(0, 0, 469, 24));
  // The window has no caption and so no window menu: the about entry lives
  // on the title strip's context menu.
  m_titleStrip->installEventFilter(this);
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(DialogUnitsToPixels(0, 199, 469, 14));
  m_closeButton = new CWindowButton(CWindowButton::Role::kClose, this);
  m_closeButton->setGeometry(DialogUnitsToPixels(450, 4, 15, 15));
  m_minimizeButton = new CWindowButton(CWindowButton::Role::kMinimize, this);
  m_minimizeButton->setGeometry(DialogUnitsToPixels(433, 4, 15, 15));
  m_appName = new CMyFont(this);
  m_appName->setGeometry(DialogUnitsToPixels(3, 10, 187, 13));
  m_statusLine = new CAlarmIndicator(this);
  m_statusLine->setGeometry(DialogUnitsToPixels(6, 26, 434, 20));
  m_imageView = new CFrameView(this);
  m_imageView->setGeometry(DialogUnitsToPixels(359, 50, 104, 103));
  for (std::size_t row = 0; row < 5; ++row) {
    m_enroll[row] = AddButton(41, kRowY[row], 40, 20);
    m_verify[row] = AddButton(82, kRowY[row], 84, 20);
    m_remove[row] = AddButton(167, kRowY[row], 78, 20);
    m_progress[row] = new CArrowProgressBar(this);
    m_progress[row]->setGeometry(DialogUnitsToPixels(247, kRowY[row], 108, 20));
    m_fingerLabel[row] = new QLabel(this);
    m_fingerLabel[row]->setGeometry(DialogUnitsToPixels(5, kLabelY[row], 34, 8));
    QPalette palette = m_fingerLabel[row]->palette();
    palette.setColor(QPalette::WindowText, kFingerLabelColor);
    m_fingerLabel[row]->setPalette(palette);
    m_fingerLabel[row]->setAttribute(Qt::WA_TranslucentBackground);
    m_fingerLabel[row]->setFont(QFont(font().family(), 9));
  }
  m_deleteAll = AddButton(247, 50, 39, 119);
  m_cardPower = AddButton(41, 173, 65, 22);
  m_identify = AddButton(108, 173, 70, 22);
  m_cancel = AddButton(180, 173, 76, 22);
  m_setting = AddButton(258, 173, 84, 22);
  m_continueImage = AddButton(360, 149, 57, 22);
  m_singleImage = AddButton(360, 173, 57, 22);
  m_saveImage = AddButton(418, 173, 49, 22);
  // The resource order puts the progress bars over Delete All; Delete All is
  // drawn above them when both show.
  m_deleteAll->raise();
  // A caption-less window: it keeps its true place on the screen, so that
  // what opens from it (menus, message boxes) opens beside it.
  WindowPositionGuard::Attach(this);
  // The window has no caption: it is dragged from anywhere on its surface.
  SurfaceDrag::Attach(this, this);
  SurfaceDrag::Attach(this, m_titleStrip);

  // The controller reads the configuration, which decides the layout
  // (defaults are written when there is none).
  m_controller = std::make_unique<StationController>(*this);
  // The layout follows the configuration once; a changed configuration
  // restarts the tool.
  UpdateLayout();
  // Rounded corners (20 x 20 pixel ellipses), so the skin's own rounded
  // frame is the window's edge.
  QPainterPath outline;
  outline.addRoundedRect(QRectF(rect()), 10, 10);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
  // The application's name on the title strip, in the skin's face.
  m_appName->SetText(QStringLiteral("Kest DactylStation"));
  m_appName->SetFontHeight(17);
  m_appName->SetFormatFlags(8);
  m_appName->SetFaceName(QStringLiteral("BankGothic Lt BT"));
  m_appName->SetTextColor(Qt::white);
  m_appName->MakeFont(700);
  m_appName->SetReady(true);
  m_appName->update();
  m_appName->setVisible(Config().SHOW_APP_NAME != 0);
  // The device libraries are loaded by name, and the one that answers becomes
  // the active one.
  m_controller->LoadLibraries();
  // The bottom strip wears its alternate bitmap; close and minimise act on
  // this window.
  m_bottomStrip->SetAppearance(1);
  m_bottomStrip->update();
  m_closeButton->SetClickRoutine([this] { accept(); });
  m_minimizeButton->SetClickRoutine([this] { showMinimized(); });
  // The finger rows: each button starts its flow on its own finger.
  for (std::size_t row = 0; row < 5; ++row) {
    const int height = row == 0 ? 13 : 15;
    const int finger = static_cast<int>(row) + 1;
    m_enroll[row]->SetAppearance(kRowTextColor, Text(TXT_ENROLL), height, kButtonFace);
    m_enroll[row]->SetClickRoutine([this, finger] { m_controller->BeginEnroll(finger); });
    m_verify[row]->SetAppearance(kRowTextColor, Text(TXT_VERIFY), height, kButtonFace);
    m_verify[row]->SetClickRoutine([this, finger] { m_controller->BeginVerify(finger); });
    m_remove[row]->SetAppearance(kRowTextColor, Text(TXT_REMOVE), height, kButtonFace);
    m_remove[row]->SetClickRoutine([this, finger] { m_controller->BeginRemove(finger); });
  }
  m_controller->ShowLibraryRows();
  // The command buttons.
  m_cardPower->SetAppearance(kCommandTextColor, Text(TXT_TURN_ON), 15, kButtonFace);
  m_cardPower->SetClickRoutine([this] { m_controller->ToggleCardPower(); });
  m_cancel->SetAppearance(kCommandTextColor, Text(TXT_CANCEL), 15, kButtonFace);
  m_cancel->SetClickRoutine([this] { m_controller->RequestCancel(); });
  m_identify->SetAppearance(kCommandTextColor, Text(TXT_IDENTIFY), 15, kButtonFace);
  m_identify->SetClickRoutine([this] { m_controller->BeginIdentify(); });
  m_setting->SetAppearance(kCommandTextColor, Text(TXT_SETTING), 15, kButtonFace);
  m_setting->SetClickRoutine([this] { m_controller->OnSetting(); });
  m_deleteAll->SetAppearance(kCommandTextColor, QStringLiteral("Delete All"), 15, kButtonFace);
  m_deleteAll->SetClickRoutine([this] { m_controller->OnDeleteAll(); });
  m_continueImage->SetAppearance(kCommandTextColor, QStringLiteral("Continue Image"), 15, kButtonFace);
  m_continueImage->SetClickRoutine([this] { m_controller->ToggleLiveCapture(); });
  m_singleImage->SetAppearance(kCommandTextColor, QStringLiteral("Single Image"), 15, kButtonFace);
  m_singleImage->SetClickRoutine([this] { m_controller->OnSingleImage(); });
  m_saveImage->SetAppearance(kCommandTextColor, QStringLiteral("Save Image"), 15, kButtonFace);
  m_saveImage->SetClickRoutine([this] { SaveViewImage(); });
  // The finger labels, in the chosen language.
  for (std::size_t row = 0; row < 5; ++row) {
    m_fingerLabel[row]->setText(Text(TXT_FINGER_1 + static_cast<int>(row)));
  }
  // A bar shows eight steps until the rows shown take the configured count.
  for (auto* bar : m_progress) bar->SetStepCount(8);
  // The reader: is it there, what do its slots hold, which buttons follow.
  m_controller->Start();
  // Only the configured number of finger rows is shown; their bars count
  // the configured steps.
  for (int row = 1; row <= 5; ++row) {
    const std::size_t i = Row(row);
    if (row <= Config().ENROLL_FINGER_NUMBER) {
      m_progress[i]->SetStepCount(Config().ENROLL_TIMES);
    } else {
      m_enroll[i]->hide();
      m_verify[i]->hide();
      m_remove[i]->hide();
      m_progress[i]->hide();
      m_fingerLabel[i]->hide();
    }
  }
  // What the rows shown leave free for Delete All, captions that fit, and
  // the keyboard's way through the buttons.
  FinishLayout();
  // Bitmap files dropped on the window stand in for the sensor's images.
  setAcceptDrops(true);
  // Last, the application's name in the chosen language replaces the
  // placeholder (at most 255 characters).
  m_appName->SetText(Text(TXT_APP_NAME).left(255));
  m_appName->update();

  m_deviceMonitor = new DeviceChangeMonitor(this);
  connect(m_deviceMonitor, &DeviceChangeMonitor::DeviceChanged, this, [this] { m_controller->OnDeviceChange(); });
}

CDactylStationDlg::~CDactylStationDlg() {
  m_controller->StopEverything();
  if (theMainDialog == this) theMainDialog = nullptr;
}

CFlat_Silver_Button* CDactylStationDlg::AddButton(int x, int y, int width, int height) {
  auto* button = new CFlat_Silver_Button(this);
  button->setGeometry(DialogUnitsToPixels(x, y, width, height));
  return button;
}

QString CDactylStationDlg::Text(int key) const { return QString::fromStdString(m_controller->Text(key)); }

// ---- Layout -------------------------------------------------------------

void CDactylStationDlg::UpdateLayout() {
  const ConfigRecord& c = Config();
  const int shown = c.ENROLL_FINGER_NUMBER;
  const int titleHeight = m_titleStrip->height();
  const int bottomHeight = m_bottomStrip->height();
  const auto placeCloseButtons = [this](int right) {
    const QRect close = m_closeButton->geometry();
    m_closeButton->move(right - close.width(), close.top());
    m_minimizeButton->setGeometry(right - 2 * close.width(), m_minimizeButton->y(), close.width(),
                                  m_minimizeButton->height());
  };

  if (c.CAPTURE_IMAGE_ONLY_ENABLE != 0) {
    const int imageHeight = height() - titleHeight - bottomHeight - 80;
    const int newWidth = width() / 2;
    setFixedSize(newWidth, height());
    m_imageView->setGeometry(10, titleHeight + 5, newWidth - 20, imageHeight);
    placeCloseButtons(newWidth);
    for (std::size_t row = 0; row < 5; ++row) {
      m_enroll[row]->hide();
      m_verify[row]->hide();
      m_remove[row]->hide();
      m_progress[row]->hide();
      m_fingerLabel[row]->hide();
    }
    m_deleteAll->hide();
    m_statusLine->hide();
    m_identify->hide();
    m_cancel->hide();
    m_cardPower->hide();
    m_imageView->show();
    m_continueImage->show();
    m_singleImage->show();
    m_saveImage->show();
    const int top = m_imageView->geometry().bottom() + 1;
    const int bottom = m_bottomStrip->geometry().top();
    const int quarter = newWidth / 4;
    CFlat_Silver_Button* const row[4] = {m_continueImage, m_singleImage, m_saveImage, m_setting};
    for (int i = 0; i < 4; ++i) row[i]->setGeometry(i * quarter, top, quarter, bottom - top);
  } else {
    m_continueImage->hide();
    m_singleImage->hide();
    m_saveImage->hide();
    const bool viewer = c.IMAGE_VIEWER_ENABLE != 0;
    if (viewer) {
      m_imageView->show();
    } else {
      m_imageView->hide();
      const int right = m_imageView->geometry().left();
      setFixedSize(right, height());
      placeCloseButtons(right);
      // The status line reached over the image view; it ends where the
      // finger rows end now, inside the narrower window.
      const QRect status = m_statusLine->geometry();
      const int statusRight = m_progress[0]->geometry().right();
      if (status.right() > statusRight)
        m_statusLine->setGeometry(QRect(status.topLeft(), QPoint(statusRight, status.bottom())));
    }
    const auto showColumn = [shown](std::array<CFlat_Silver_Button*, 5>& column) {
      for (int row = 1; row <= 5; ++row) column[Row(row)]->setVisible(row <= shown);
    };
    const auto hideColumn = [](std::array<CFlat_Silver_Button*, 5>& column) {
      for (auto* button : column) button->hide();
    };
    const bool E = c.ENROLL_ENABLE != 0;
    const bool V = c.VERIFY_ENABLE != 0;
    const bool R = c.REMOVE_ENABLE != 0;
    const bool D = c.DELETE_ALL_ENABLE != 0;
    if (!V && E) {
      hideColumn(m_verify);
      showColumn(m_enroll);
      if (viewer) m_deleteAll->hide();
      for (std::size_t row = 0; row < 5; ++row) {
        const QRect enroll = m_enroll[row]->geometry();
        const QRect remove = m_remove[row]->geometry();
        const int rightEdge = remove.left() + remove.width();
        const int half = (rightEdge - enroll.left()) / 2;
        m_enroll[row]->setGeometry(enroll.left(), enroll.top(), half, enroll.height());
        m_remove[row]->setGeometry(rightEdge - half, remove.top(), half, remove.height());
      }
      if (!R) hideColumn(m_remove);
    } else if (!V && !E) {
      hideColumn(m_enroll);
      hideColumn(m_verify);
      if (viewer) m_deleteAll->setVisible(D);
      if (R) {
        for (std::size_t row = 0; row < 5; ++row) {
          const QRect remove = m_remove[row]->geometry();
          const int left = m_enroll[row]->geometry().left();
          m_remove[row]->setGeometry(left, remove.top(), remove.left() + remove.width() - left, remove.height());
        }
      } else {
        hideColumn(m_remove);
        const int mid = (m_enroll[0]->geometry().left() + m_remove[0]->geometry().left()) / 2;
        for (auto* bar : m_progress) {
          const QRect g = bar->geometry();
          bar->setGeometry(mid, g.top(), g.left() + g.width() - mid, g.height());
        }
      }
    } else if (V && E) {
      if (!R) hideColumn(m_remove);
      if (!D) m_deleteAll->hide();
    } else {
      showColumn(m_verify);
      hideColumn(m_enroll);
      if (viewer) m_deleteAll->hide();
      for (std::size_t row = 0; row < 5; ++row) {
        const QRect verify = m_verify[row]->geometry();
        const int left = m_enroll[row]->geometry().left();
        m_verify[row]->setGeometry(left, verify.top(), verify.left() + verify.width() - left, verify.height());
      }
      if (!R) hideColumn(m_remove);
    }
    m_identify->setVisible(c.IDENTIFY_ENABLE != 0);
  }
  m_imageView->RefreshImage();
}

void CDactylStationDlg::FinishLayout() {
  PlaceDeleteAll();
  // One caption height for the finger rows, one for the command row, one for
  // the capture-only row; the card power and live image buttons change their
  // captions, and every caption they show fits.
  std::vector<CaptionGroupMember> rows;
  for (std::size_t row = 0; row < 5; ++row) {
    rows.push_back({m_enroll[row], {Text(TXT_ENROLL)}});
    rows.push_back({m_verify[row], {Text(TXT_VERIFY)}});
    rows.push_back({m_remove[row], {Text(TXT_REMOVE)}});
  }
  ShareCaptionHeight(rows);
  const QStringList power = {Text(TXT_TURN_ON), Text(TXT_TURN_OFF)};
  const QStringList live = {QStringLiteral("Continue Image"), QStringLiteral("Continue image"), QStringLiteral("Stop")};
  if (Config().CAPTURE_IMAGE_ONLY_ENABLE != 0) {
    ShareCaptionHeight({{m_continueImage, live},
                        {m_singleImage, {m_singleImage->Caption()}},
                        {m_saveImage, {m_saveImage->Caption()}},
                        {m_setting, {m_setting->Caption()}}});
  } else {
    ShareCaptionHeight({{m_cardPower, power},
                        {m_identify, {m_identify->Caption()}},
                        {m_cancel, {m_cancel->Caption()}},
                        {m_setting, {m_setting->Caption()}}});
  }
  ShareCaptionHeight({{m_deleteAll, {m_deleteAll->Caption()}}});

  // Tab goes through the rows (Enroll, Verify, Remove of each), then Delete
  // All, the command row and the image buttons, and last the window's own
  // minimise and close buttons.
  std::vector<QWidget*> order;
  for (std::size_t row = 0; row < 5; ++row) {
    order.push_back(m_enroll[row]);
    order.push_back(m_verify[row]);
    order.push_back(m_remove[row]);
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_deleteAll, m_cardPower, m_identify, m_cancel, m_setting, m_continueImage,
                                       m_singleImage, m_saveImage, m_minimizeButton, m_closeButton}) {
    order.push_back(w);
  }
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void CDactylStationDlg::PlaceDeleteAll() {
  if (m_deleteAll->isHidden()) return;
  // Its place in the resource stands over the left end of the progress bars.
  // It takes the room the finger columns leave free left of the bars instead
  // (the Remove column's place when Remove is off); only when they leave too
  // little does it keep its own place, and the bars start right of it.
  // The columns' own spacing (one dialog unit), whatever the rules stretched.
  const int gap = DialogUnitsToPixels(82, 0, 1, 1).left() - DialogUnitsToPixels(41, 0, 40, 1).right() - 1;
  int freeLeft = m_enroll[0]->geometry().left();
  for (std::size_t row = 0; row < 5; ++row) {
    for (const CFlat_Silver_Button* button : {m_enroll[row], m_verify[row], m_remove[row]}) {
      if (!button->isHidden()) freeLeft = std::max(freeLeft, button->geometry().right() + 1 + gap);
    }
  }
  // From the top of row 1 to the bottom of the last row shown.
  const int lastRow = std::clamp(Config().ENROLL_FINGER_NUMBER, 1, 5);
  const int top = m_progress[0]->geometry().top();
  const int bottom = m_progress[Row(lastRow)]->geometry().bottom();
  const QRect own = m_deleteAll->geometry();
  const int barsLeft = m_progress[0]->geometry().left();
  if (barsLeft - gap - freeLeft >= own.width()) {
    m_deleteAll->setGeometry(QRect(QPoint(freeLeft, top), QPoint(barsLeft - gap - 1, bottom)));
    return;
  }
  const int left = std::max(freeLeft, own.left());
  m_deleteAll->setGeometry(QRect(QPoint(left, top), QPoint(left + own.width() - 1, bottom)));
  const int barsFrom = m_deleteAll->geometry().right() + 1 + gap;
  for (auto* bar : m_progress) {
    const QRect g = bar->geometry();
    bar->setGeometry(QRect(QPoint(std::max(barsFrom, g.left()), g.top()), g.bottomRight()));
  }
}

// ---- Painting, dragging, the window menu --------------------------------

void CDactylStationDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (isMinimized()) {
    const QPixmap icon = windowIcon().pixmap(32, 32);
    painter.drawPixmap((width() - icon.width()) / 2, (height() - icon.height()) / 2, icon);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), SkinBitmap(kBitmapWindow));
}

bool CDactylStationDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_titleStrip && event->type() == QEvent::ContextMenu) {
    const QString text = AboutMenuText();
    if (!text.isEmpty()) {
      QMenu menu(this);
      menu.addSeparator();
      QAction* about = menu.addAction(text);
      about->setData(kAboutCommand);
      auto* contextEvent = static_cast<QContextMenuEvent*>(event);
      if (QAction* chosen = menu.exec(contextEvent->globalPos()); chosen != nullptr) {
        OnSystemCommand(chosen->data().toInt());
      }
    }
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CDactylStationDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool escape = event->key() == Qt::Key_Escape;
  if ((enter || escape) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    // Enter confirms and Escape cancels the dialog, which ends the tool; a
    // stray key must not end it in the middle of a flow.
    event->accept();
    if (FlowRunning()) return;
    if (enter) {
      accept();
    } else {
      reject();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void CDactylStationDlg::OnSystemCommand(int command) {
  if ((command & 0xFFF0) == kAboutCommand) {
    CAboutDlg about(this);
    about.exec();
  }
}

void CDactylStationDlg::done(int result) {
  // A running flow ends first, as Cancel ends it (an enrolment deletes what
  // it half-filled), while the window goes on painting its reports. A reader
  // that stopped answering holds a flow in its request until the request's
  // time-out: the window closes once the controller's bound has passed
  // regardless, and the application ends the process without waiting for
  // such a flow.
  if (m_closeAccepted) {
    QDialog::done(result);
    return;
  }
  m_controller->Close([this, result] {
    m_closeAccepted = true;
    QDialog::done(result);
  });
}

// ---- What the controller shows ------------------------------------------

void CDactylStationDlg::Post(std::function<void()> change) { RunOnUiThread(this, std::move(change)); }

void CDactylStationDlg::ShowStatusText(int alarm, const std::string& text) {
  m_statusLine->SetMessage(alarm, QString::fromStdString(text));
}

void CDactylStationDlg::SetStatusColor(std::uint32_t rgb) {
  g_statusTextColor =
      qRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
  m_statusLine->update();
}

void CDactylStationDlg::SetProgress(int finger, int position) {
  if (finger < 1 || finger > 5) return;
  m_progress[Row(finger)]->SetPos(position);
}

void CDactylStationDlg::SetImageSize(int width, int height) { m_imageView->SetImageSize(width, height); }

void CDactylStationDlg::ShowImage(int width, int height, std::vector<unsigned char> pixels) {
  m_imageView->ShowImage(width, height, std::move(pixels));
}

void CDactylStationDlg::ClearImage() { m_imageView->ClearImage(); }

void CDactylStationDlg::ShowError(const std::string& text, const std::string& caption) {
  QMessageBox::critical(this, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
}

void CDactylStationDlg::AskPassword(PasswordCheck& check) { AskPasswordIn(this, check); }
void CDactylStationDlg::EditSettings(ConfigRecord& record) { EditSettingsIn(this, record); }
bool CDactylStationDlg::RestartTool() { return StartNewInstance(this); }

CFlat_Silver_Button* CDactylStationDlg::Button(StationButton button) const {
  switch (button) {
    case StationButton::kCardPower: return m_cardPower;
    case StationButton::kContinueImage: return m_continueImage;
    case StationButton::kSingleImage: return m_singleImage;
    case StationButton::kSaveImage: return m_saveImage;
  }
  return nullptr;
}

void CDactylStationDlg::SetButtonEnabled(StationButton button, bool enabled) {
  if (CFlat_Silver_Button* target = Button(button)) SetEnabledState(target, enabled);
}

void CDactylStationDlg::SetButtonCaption(StationButton button, const std::string& caption) {
  if (CFlat_Silver_Button* target = Button(button)) target->SetCaption(QString::fromStdString(caption));
}

void CDactylStationDlg::SetEnabledState(CFlat_Silver_Button* button, bool enabled) {
  button->SetState(enabled ? CSkinButtonBase::kStateEnabled : CSkinButtonBase::kStateDisabled);
}

void CDactylStationDlg::SetButtonStates(const ControlStates& states) {
  for (std::size_t row = 0; row < 5; ++row) {
    if (states.enroll[row]) SetEnabledState(m_enroll[row], *states.enroll[row]);
    if (states.verify[row]) SetEnabledState(m_verify[row], *states.verify[row]);
    if (states.remove[row]) SetEnabledState(m_remove[row], *states.remove[row]);
  }
  if (states.identify) SetEnabledState(m_identify, *states.identify);
  if (states.cancel) SetEnabledState(m_cancel, *states.cancel);
  if (states.cardPower) SetEnabledState(m_cardPower, *states.cardPower);
  if (states.deleteAll) SetEnabledState(m_deleteAll, *states.deleteAll);
  if (states.setting) SetEnabledState(m_setting, *states.setting);
}

// ---- Dropped files ------------------------------------------------------

void CDactylStationDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CDactylStationDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  DropFiles(paths);
  event->acceptProposedAction();
}

void CDactylStationDlg::DropFiles(const QStringList& paths) {
  std::vector<std::string> list;
  for (const QString& path : paths) list.push_back(path.toStdString());
  m_controller->DropFiles(list);
}

// ---- Saving the image shown ---------------------------------------------

QString CDactylStationDlg::SaveViewImage() {
  const QString path =
      QDir(QString::fromStdString(m_controller->Folder()))
          .filePath(QString::fromStdString(SavedImageBaseName(std::time(nullptr))) + QStringLiteral(".bmp"));
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  if (!m_imageView->CopyImage(width, height, pixels)) return QString();
  return SaveBitmap(pixels.data(), width, height, path.toStdString()) ? path : QString();
}

}  // namespace dactyl::station
