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
#include <QThread>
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
#include "station/look/main_captions.h"
#include "station/look/main_layout.h"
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

QRect ToRect(const look::Box& box) { return QRect(box.x, box.y, box.width, box.height); }

// The about box's entry of the window menu: string 101.
QString AboutMenuText() { return QString::fromStdString(LoadUiString(kAboutMenuStringId)); }

}  // namespace

QRect CDactylStationDlg::DialogUnitsToPixels(int x, int y, int width, int height) {
  return ToRect(look::DialogUnits(x, y, width, height));
}

CDactylStationDlg::CDactylStationDlg(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
  // The process-wide pointer is set before anything else, so whatever the
  // construction starts finds the window.
  theMainDialog = this;
  setWindowTitle(QStringLiteral("DactylStation"));
  setWindowIcon(QIcon(SkinIcon()));

  // The controls, in the resource's order; the look places them once the
  // configuration is read.
  m_titleStrip = new CBackground(this);
  // The window has no caption and so no window menu: the about entry lives
  // on the title strip's context menu.
  m_titleStrip->installEventFilter(this);
  m_bottomStrip = new CBackground(this);
  m_closeButton = new CWindowButton(CWindowButton::Role::kClose, this);
  m_minimizeButton = new CWindowButton(CWindowButton::Role::kMinimize, this);
  m_appName = new CMyFont(this);
  m_statusLine = new CAlarmIndicator(this);
  m_imageView = new CFrameView(this);
  for (std::size_t row = 0; row < 5; ++row) {
    m_enroll[row] = new CFlat_Silver_Button(this);
    m_verify[row] = new CFlat_Silver_Button(this);
    m_remove[row] = new CFlat_Silver_Button(this);
    m_progress[row] = new CArrowProgressBar(this);
    m_fingerLabel[row] = new QLabel(this);
    QPalette palette = m_fingerLabel[row]->palette();
    palette.setColor(QPalette::WindowText, kFingerLabelColor);
    m_fingerLabel[row]->setPalette(palette);
    m_fingerLabel[row]->setAttribute(Qt::WA_TranslucentBackground);
    m_fingerLabel[row]->setFont(QFont(font().family(), 9));
  }
  for (CFlat_Silver_Button** button : {&m_deleteAll, &m_cardPower, &m_identify, &m_cancel, &m_setting, &m_continueImage,
                                       &m_singleImage, &m_saveImage}) {
    *button = new CFlat_Silver_Button(this);
  }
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
  const look::MainLayout layout = look::ComputeLayout(Config());
  ApplyLayout(layout);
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
  // The device libraries are loaded by name, and the one that answers becomes
  // the active one.
  m_controller->LoadLibraries();
  // The bottom strip wears its alternate bitmap; close and minimise act on
  // this window.
  m_bottomStrip->SetAppearance(1);
  m_bottomStrip->update();
  m_closeButton->SetClickRoutine([this] { accept(); });
  m_minimizeButton->SetClickRoutine([this] { showMinimized(); });
  // Every button's caption in the chosen language and the height it starts
  // from, fitted with the buttons' face.
  const look::MainCaptions captions =
      look::ComputeCaptions(Config(), layout, CFlat_Silver_Button::MeasureWith(SkinFont(kButtonFace, 15, 700)));
  for (int i = 0; i < look::kMainButtonCount; ++i) {
    const auto which = static_cast<look::MainButton>(i);
    const look::ButtonCaption& caption = captions[static_cast<std::size_t>(i)];
    const QColor color = i < static_cast<int>(look::MainButton::kDeleteAll) ? kRowTextColor : kCommandTextColor;
    MainButtonWidget(which)->SetAppearance(color, QString::fromStdString(caption.caption), caption.ownHeight,
                                           kButtonFace);
    MainButtonWidget(which)->LimitCaptionHeight(caption.limit);
  }
  // The finger rows: each button starts its flow on its own finger.
  for (std::size_t row = 0; row < 5; ++row) {
    const int finger = static_cast<int>(row) + 1;
    m_enroll[row]->SetClickRoutine([this, finger] { m_controller->BeginEnroll(finger); });
    m_verify[row]->SetClickRoutine([this, finger] { m_controller->BeginVerify(finger); });
    m_remove[row]->SetClickRoutine([this, finger] { m_controller->BeginRemove(finger); });
  }
  m_controller->ShowLibraryRows();
  // The command buttons.
  m_cardPower->SetClickRoutine([this] { m_controller->ToggleCardPower(); });
  m_cancel->SetClickRoutine([this] { m_controller->RequestCancel(); });
  m_identify->SetClickRoutine([this] { m_controller->BeginIdentify(); });
  m_setting->SetClickRoutine([this] { m_controller->OnSetting(); });
  m_deleteAll->SetClickRoutine([this] { m_controller->OnDeleteAll(); });
  m_continueImage->SetClickRoutine([this] { m_controller->ToggleLiveCapture(); });
  m_singleImage->SetClickRoutine([this] { m_controller->OnSingleImage(); });
  m_saveImage->SetClickRoutine([this] { SaveViewImage(); });
  // The finger labels, in the chosen language.
  for (std::size_t row = 0; row < 5; ++row) {
    m_fingerLabel[row]->setText(Text(TXT_FINGER_1 + static_cast<int>(row)));
  }
  // A bar shows eight steps until the rows shown take the configured count.
  for (auto* bar : m_progress) bar->SetStepCount(8);
  // The reader: is it there, what do its slots hold, which buttons follow.
  m_controller->Start();
  // The bars of the rows shown count the configured steps.
  for (int row = 1; row <= std::min(Config().ENROLL_FINGER_NUMBER, 5); ++row) {
    m_progress[Row(row)]->SetStepCount(Config().ENROLL_TIMES);
  }
  // The keyboard's way through the buttons.
  SetTabOrder();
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

QString CDactylStationDlg::Text(int key) const { return QString::fromStdString(m_controller->Text(key)); }

// ---- Layout -------------------------------------------------------------

void CDactylStationDlg::ApplyLayout(const look::MainLayout& l) {
  setFixedSize(l.width, l.height);
  const auto place = [](QWidget* widget, const look::Box& box) {
    widget->setGeometry(ToRect(box));
    widget->setVisible(box.shown);
  };
  place(m_titleStrip, l.titleStrip);
  place(m_bottomStrip, l.bottomStrip);
  place(m_closeButton, l.close);
  place(m_minimizeButton, l.minimize);
  place(m_appName, l.appName);
  place(m_statusLine, l.status);
  place(m_imageView, l.image);
  for (std::size_t row = 0; row < 5; ++row) {
    place(m_progress[row], l.progress[row]);
    place(m_fingerLabel[row], l.label[row]);
  }
  for (int i = 0; i < look::kMainButtonCount; ++i) {
    const auto which = static_cast<look::MainButton>(i);
    place(MainButtonWidget(which), look::ButtonBox(l, which));
  }
  // The resource order puts the progress bars over Delete All; Delete All is
  // drawn above them when both show.
  m_deleteAll->raise();
}

CFlat_Silver_Button* CDactylStationDlg::MainButtonWidget(look::MainButton button) const {
  const int i = static_cast<int>(button);
  if (i < 5) return m_enroll[static_cast<std::size_t>(i)];
  if (i < 10) return m_verify[static_cast<std::size_t>(i - 5)];
  if (i < 15) return m_remove[static_cast<std::size_t>(i - 10)];
  switch (button) {
    case look::MainButton::kDeleteAll: return m_deleteAll;
    case look::MainButton::kCardPower: return m_cardPower;
    case look::MainButton::kIdentify: return m_identify;
    case look::MainButton::kCancel: return m_cancel;
    case look::MainButton::kSetting: return m_setting;
    case look::MainButton::kContinueImage: return m_continueImage;
    case look::MainButton::kSingleImage: return m_singleImage;
    default: return m_saveImage;
  }
}

void CDactylStationDlg::SetTabOrder() {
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

void CDactylStationDlg::Post(std::function<void()> change) {
  // The one hop onto the UI thread: at once when already there, else queued
  // in order behind what was posted before.
  if (QThread::currentThread() == thread()) {
    change();
  } else {
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
  }
}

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
