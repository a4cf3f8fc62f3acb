#include "station/app/main_dialog.h"

#include <QCoreApplication>
#include <QDateTime>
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
#include <mutex>

#include "station/app/about_dialog.h"
#include "station/app/device_change_monitor.h"
#include "station/core/bitmap_file.h"
#include "station/core/station_paths.h"
#include "station/core/ui_text.h"
#include "station/flows/delete_all_fingers.h"
#include "station/flows/enroll_thread3.h"
#include "station/flows/enroll_thread4.h"
#include "station/flows/identify_thread4.h"
#include "station/flows/remove_thread.h"
#include "station/flows/scapis_match_threads.h"
#include "station/app/setting_flow.h"
#include "station/flows/solution1_threads.h"
#include "station/flows/verify_thread4.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/arrow_progress_bar.h"
#include "station/ui/background.h"
#include "station/ui/close_window_button.h"
#include "station/ui/flat_silver_button.h"
#include "station/ui/frame_view.h"
#include "station/ui/minimize_window_button.h"
#include "station/ui/my_font.h"
#include "station/ui/skin.h"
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

std::mutex g_locationsMutex;
std::unique_ptr<DeviceLibraryLocations> g_locations;

DeviceLibraryLocations LibraryLocations() {
  std::lock_guard lock(g_locationsMutex);
  return g_locations ? *g_locations : DefaultDeviceLibraryLocations();
}

// When no device library loads, standard error says what was tried and why,
// once for each different answer (a device change reloads them every time).
void TellWhyNoLibraryLoaded(const LibraryLoadReport& report) {
  static QString told;
  const QString text = QString::fromStdString(report.Describe());
  if (text == told) return;
  told = text;
  if (!text.isEmpty()) std::fprintf(stderr, "DactylStation: no device library loaded.\n%s", qUtf8Printable(text));
}

// Click routines: plain functions that reach the window through theMainDialog.
template <int N> void EnrollRow() { if (theMainDialog) theMainDialog->BeginEnroll(N); }
template <int N> void VerifyRow() { if (theMainDialog) theMainDialog->BeginVerify(N); }
template <int N> void RemoveRow() { if (theMainDialog) theMainDialog->BeginRemove(N); }
constexpr std::array<ClickRoutine, 5> kEnrollRoutines = {&EnrollRow<1>, &EnrollRow<2>, &EnrollRow<3>, &EnrollRow<4>, &EnrollRow<5>};
constexpr std::array<ClickRoutine, 5> kVerifyRoutines = {&VerifyRow<1>, &VerifyRow<2>, &VerifyRow<3>, &VerifyRow<4>, &VerifyRow<5>};
constexpr std::array<ClickRoutine, 5> kRemoveRoutines = {&RemoveRow<1>, &RemoveRow<2>, &RemoveRow<3>, &RemoveRow<4>, &RemoveRow<5>};
void CloseMainDialog() { if (theMainDialog) theMainDialog->accept(); }
void MinimizeMainDialog() { if (theMainDialog) theMainDialog->showMinimized(); }
void IdentifyClicked() { if (theMainDialog) theMainDialog->BeginIdentify(); }
void CancelClicked() { if (theMainDialog) theMainDialog->RequestCancel(); }
void CardPowerClicked() { if (theMainDialog) theMainDialog->ToggleCardPower(); }
void DeleteAllClicked() { if (theMainDialog) theMainDialog->OnDeleteAll(); }
void ContinueImageClicked() { if (theMainDialog) theMainDialog->ToggleLiveCapture(); }
void SingleImageClicked() { if (theMainDialog) theMainDialog->OnSingleImage(); }
void SaveImageClicked() { if (theMainDialog) theMainDialog->SaveViewImage(); }
void SettingClicked() {
  if (!theMainDialog) return;
  ConfigRecord record = theMainDialog->Config();  // the window's own record, not the file read again
  OnSettingClicked(theMainDialog, record);
}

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
// Every state `over` names replaces the one in `base`.
void Overlay(ControlStates& base, const ControlStates& over) {
  const auto take = [](std::optional<bool>& to, const std::optional<bool>& from) {
    if (from) to = from;
  };
  for (std::size_t row = 0; row < 5; ++row) {
    take(base.enroll[row], over.enroll[row]);
    take(base.verify[row], over.verify[row]);
    take(base.remove[row], over.remove[row]);
  }
  take(base.identify, over.identify);
  take(base.cancel, over.cancel);
  take(base.cardPower, over.cardPower);
  take(base.deleteAll, over.deleteAll);
  take(base.setting, over.setting);
}

// The buttons that start a flow (and Delete All) end disabled where named.
void LockStartingButtons(ControlStates& states) {
  const auto lock = [](std::optional<bool>& state) {
    if (state) state = false;
  };
  for (std::size_t row = 0; row < 5; ++row) {
    lock(states.enroll[row]);
    lock(states.verify[row]);
    lock(states.remove[row]);
  }
  lock(states.identify);
  lock(states.deleteAll);
}


}  // namespace

QRect CDactylStationDlg::DialogUnitsToPixels(int x, int y, int width, int height) {
  const int left = x * 7 / 4;
  const int top = y * 15 / 8;
  return QRect(QPoint(left, top), QPoint((x + width) * 7 / 4 - 1, (y + height) * 15 / 8 - 1));
}

void CDactylStationDlg::SetDeviceLibraryLocations(const DeviceLibraryLocations& where) {
  std::lock_guard lock(g_locationsMutex);
  g_locations = std::make_unique<DeviceLibraryLocations>(where);
}

CDactylStationDlg::CDactylStationDlg(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Window) {
  // 1. Configuration file name and the process-wide pointer.
  theMainDialog = this;
  setWindowTitle(QStringLiteral("DactylStation"));
  // 2. The tool's folder.
  m_strDirectory = QString::fromStdString(StationFolder());
  // 4. Icon 128.
  setWindowIcon(QIcon(SkinIcon()));

  // The controls of the resource layout.
  setFixedSize(DialogUnitsToPixels(0, 0, 469, 213).size());
  m_titleStrip = new CBackground(this);
  m_titleStrip->setGeometry(DialogUnitsToPixels(0, 0, 469, 24));
  // 3. The window menu's about entry lives on the title strip's context menu.
  m_titleStrip->installEventFilter(this);
  m_bottomStrip = new CBackground(this);
  m_bottomStrip->setGeometry(DialogUnitsToPixels(0, 199, 469, 14));
  m_closeButton = new CCloseWindowButton(this);
  m_closeButton->setGeometry(DialogUnitsToPixels(450, 4, 15, 15));
  m_minimizeButton = new CMinimizeWindowButton(this);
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

  // 5. The configuration (defaults written when there is none).
  LoadConfigOrWriteDefaults(m_config, m_strDirectory.toStdString());
  // 6. The layout, once.
  UpdateLayout();
  // 7. Rounded window region: elliptical corners of 20 x 20 pixels.
  QPainterPath outline;
  outline.addRoundedRect(QRectF(rect()), 10, 10);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
  // 8. State fields start cleared (DeviceState's initialisers).
  // 9. The application-name label.
  m_appName->SetText(QStringLiteral("Kest DactylStation"));
  m_appName->SetFontHeight(17);
  m_appName->SetFormatFlags(8);
  m_appName->SetFaceName(QStringLiteral("BankGothic Lt BT"));
  m_appName->SetTextColor(Qt::white);
  m_appName->MakeFont(700);
  m_appName->SetReady(true);
  m_appName->update();
  m_appName->setVisible(m_config.SHOW_APP_NAME != 0);
  // 10. The device libraries.
  unsigned char bits = 0;
  LoadDeviceLibraries(m_dll, m_scapis, bits, LibraryLocations(), &m_libraryLoad);
  TellWhyNoLibraryLoaded(m_libraryLoad);
  m_state.m_nActiveLibrary = bits;
  SelectDeviceLibrary();
  // 11. Strips, close and minimise.
  m_bottomStrip->SetAppearance(1);
  m_bottomStrip->update();
  m_closeButton->SetClickRoutine(&CloseMainDialog);
  m_minimizeButton->SetClickRoutine(&MinimizeMainDialog);
  // 12. The finger rows.
  for (std::size_t row = 0; row < 5; ++row) {
    const int height = row == 0 ? 13 : 15;
    m_enroll[row]->SetAppearance(kRowTextColor, UiText(TXT_ENROLL), height, kButtonFace);
    m_enroll[row]->SetClickRoutine(kEnrollRoutines[row]);
    m_verify[row]->SetAppearance(kRowTextColor, UiText(TXT_VERIFY), height, kButtonFace);
    m_verify[row]->SetClickRoutine(kVerifyRoutines[row]);
    m_remove[row]->SetAppearance(kRowTextColor, UiText(TXT_REMOVE), height, kButtonFace);
    m_remove[row]->SetClickRoutine(kRemoveRoutines[row]);
  }
  const int library = m_state.m_nActiveLibrary.load();
  if (library == 2) {
    for (std::size_t row = 1; row < 5; ++row) {
      SetEnabledState(m_enroll[row], false);
      SetEnabledState(m_verify[row], false);
      SetEnabledState(m_remove[row], false);
    }
    SetEnabledState(m_remove[0], true);
  } else if (library == 1) {
    for (auto* button : m_remove) SetEnabledState(button, true);
  }
  // 13. The command buttons.
  m_cardPower->SetAppearance(kCommandTextColor, UiText(TXT_TURN_ON), 15, kButtonFace);
  m_cardPower->SetClickRoutine(&CardPowerClicked);
  m_cancel->SetAppearance(kCommandTextColor, UiText(TXT_CANCEL), 15, kButtonFace);
  m_cancel->SetClickRoutine(&CancelClicked);
  m_identify->SetAppearance(kCommandTextColor, UiText(TXT_IDENTIFY), 15, kButtonFace);
  m_identify->SetClickRoutine(&IdentifyClicked);
  m_setting->SetAppearance(kCommandTextColor, UiText(TXT_SETTING), 15, kButtonFace);
  m_setting->SetClickRoutine(&SettingClicked);
  m_deleteAll->SetAppearance(kCommandTextColor, QStringLiteral("Delete All"), 15, kButtonFace);
  m_deleteAll->SetClickRoutine(&DeleteAllClicked);
  m_continueImage->SetAppearance(kCommandTextColor, QStringLiteral("Continue Image"), 15, kButtonFace);
  m_continueImage->SetClickRoutine(&ContinueImageClicked);
  m_singleImage->SetAppearance(kCommandTextColor, QStringLiteral("Single Image"), 15, kButtonFace);
  m_singleImage->SetClickRoutine(&SingleImageClicked);
  m_saveImage->SetAppearance(kCommandTextColor, QStringLiteral("Save Image"), 15, kButtonFace);
  m_saveImage->SetClickRoutine(&SaveImageClicked);
  // 14. Finger labels.
  for (std::size_t row = 0; row < 5; ++row) {
    m_fingerLabel[row]->setText(UiText(TXT_FINGER_1 + static_cast<int>(row)));
  }
  // 15. Eight steps a bar.
  for (auto* bar : m_progress) bar->SetStepCount(8);
  // 16. The reader.
  ProbeDevice();
  RefreshEnrollCounts();
  ShowDeviceStatus();
  RefreshControlsNow(m_state.m_bDeviceConnected.load(), m_state.m_nActiveLibrary.load());
  const bool connected = m_state.m_bDeviceConnected.load() != 0;
  SetEnabledState(m_continueImage, connected);
  SetEnabledState(m_singleImage, connected);
  SetEnabledState(m_saveImage, connected);
  // 17. The rows shown.
  for (int row = 1; row <= 5; ++row) {
    const std::size_t i = Row(row);
    if (row <= m_config.ENROLL_FINGER_NUMBER) {
      m_progress[i]->SetStepCount(m_config.ENROLL_TIMES);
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
  // 18. Dropped files.
  setAcceptDrops(true);
  // 19. The application's name in the chosen language.
  m_appName->SetText(UiText(TXT_APP_NAME).left(255));
  m_appName->update();

  m_deviceMonitor = new DeviceChangeMonitor(this);
  connect(m_deviceMonitor, &DeviceChangeMonitor::DeviceChanged, this, &CDactylStationDlg::OnDeviceChange);
}

CDactylStationDlg::~CDactylStationDlg() {
  StopEverything();
  if (theMainDialog == this) theMainDialog = nullptr;
}

CFlat_Silver_Button* CDactylStationDlg::AddButton(int x, int y, int width, int height) {
  auto* button = new CFlat_Silver_Button(this);
  button->setGeometry(DialogUnitsToPixels(x, y, width, height));
  return button;
}

std::string CDactylStationDlg::Text(int key) const { return LoadUiText(m_config.UI_LANGUAGE, key); }

// ---- Layout -------------------------------------------------------------

void CDactylStationDlg::UpdateLayout() {
  const ConfigRecord& c = m_config;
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
      if (status.right() > statusRight) m_statusLine->setGeometry(QRect(status.topLeft(), QPoint(statusRight, status.bottom())));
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
    rows.push_back({m_enroll[row], {UiText(TXT_ENROLL)}});
    rows.push_back({m_verify[row], {UiText(TXT_VERIFY)}});
    rows.push_back({m_remove[row], {UiText(TXT_REMOVE)}});
  }
  ShareCaptionHeight(rows);
  const QStringList power = {UiText(TXT_TURN_ON), UiText(TXT_TURN_OFF)};
  const QStringList live = {QStringLiteral("Continue Image"), QStringLiteral("Continue image"), QStringLiteral("Stop")};
  if (m_config.CAPTURE_IMAGE_ONLY_ENABLE != 0) {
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
  for (QWidget* w : std::initializer_list<QWidget*>{m_deleteAll, m_cardPower, m_identify, m_cancel, m_setting,
                                                    m_continueImage, m_singleImage, m_saveImage, m_minimizeButton,
                                                    m_closeButton}) {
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
  const int lastRow = std::clamp(m_config.ENROLL_FINGER_NUMBER, 1, 5);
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
  // A reader that stopped answering holds a flow in its request until the
  // request's time-out: the window closes after a few seconds regardless, and
  // the application ends the process without waiting for such a flow.
  StopEverything(kCloseWait);
  QDialog::done(result);
}

// ---- Reporting to the UI thread ----------------------------------------

void CDactylStationDlg::Post(std::function<void()> change) {
  if (QThread::currentThread() == thread()) {
    change();
  } else {
    QMetaObject::invokeMethod(this, std::move(change), Qt::QueuedConnection);
  }
}

void CDactylStationDlg::ShowStatus(int alarm, const std::string& utf8) {
  Post([this, alarm, text = QString::fromStdString(utf8)] {
    // While the reader is away the status line says so: what a flow reports
    // then (mostly how it ended) does not replace that.
    if (m_bFlowActive && m_bDeviceChangedDuringFlow && m_state.m_bDeviceConnected.load() == 0) return;
    m_statusLine->SetMessage(alarm, text);
  });
}

void CDactylStationDlg::SetStatusLine(int alarm, const QString& text) {
  Post([this, alarm, text] { m_statusLine->SetMessage(alarm, text); });
}

void CDactylStationDlg::SetStatusColor(StatusColor status) {
  const QColor color(status.red, status.green, status.blue);
  Post([this, color] {
    g_statusTextColor = color.rgb();
    m_statusLine->update();
  });
}

void CDactylStationDlg::SetProgress(int finger, int position) {
  if (finger < 1 || finger > 5) return;
  Post([this, finger, position] { m_progress[Row(finger)]->SetPos(position); });
}

void CDactylStationDlg::ShowImage(int width, int height, std::vector<unsigned char> pixels) {
  ++m_imagesInFlight;
  Post([this, width, height, pixels = std::move(pixels)] {
    m_imageView->ShowImage(width, height, pixels.data());
    --m_imagesInFlight;
  });
}

void CDactylStationDlg::ClearImage() {
  Post([this] { m_imageView->ClearImage(); });
}

void CDactylStationDlg::ShowError(const std::string& utf8Text, const std::string& utf8Caption) {
  Post([this, text = QString::fromStdString(utf8Text), caption = QString::fromStdString(utf8Caption)] { QMessageBox::critical(this, caption, text, QMessageBox::Ok); });
}

void CDactylStationDlg::SetEnabledState(CFlat_Silver_Button* button, bool enabled) {
  button->SetState(enabled ? CSkinButtonBase::kStateEnabled : CSkinButtonBase::kStateDisabled);
}

void CDactylStationDlg::ApplyStates(const ControlStates& requested) {
  Post([this, requested] {
    ControlStates states = requested;
    // While a flow runs no rule unlocks a button that would start another
    // (the card-power switch, a device change, the flow's own SetBusy(0)):
    // what the rules ask for is kept and applied once the flow has ended.
    if (m_bFlowActive) {
      Overlay(m_deferredStates, requested);
      LockStartingButtons(states);
      if (states.setting) states.setting = false;
    }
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
  });
}

// ---- Device state -------------------------------------------------------

void CDactylStationDlg::SelectDeviceLibrary() {
  const int bits = m_state.m_nActiveLibrary.load();
  const auto scapisAnswers = [this] {
    ScapisHandle handle = nullptr;
    m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    const bool answered = m_scapis.GetFirmwareVersion(handle, 0, 18, m_firmwareVersion) == 1;
    m_scapis.PSCloseDeviceEx(handle);
    return answered;
  };
  const auto dactylLinkAnswers = [this] {
    m_dll.CheckDeviceConnectionWithFirmwareVer(m_config.FW_FILTER);
    return m_dll.GetFirmwareVersion(0, 18, reinterpret_cast<unsigned char*>(m_firmwareVersion)) == 1;
  };
  int library = 0;
  if (bits == kScapisLoaded) {
    library = scapisAnswers() ? 2 : 0;
  } else if ((bits & kScapisLoaded) == 0 && (bits & kDactylLinkLoaded) != 0) {
    library = dactylLinkAnswers() ? 1 : 0;
  } else if (bits == (kScapisLoaded | kDactylLinkLoaded)) {
    if (dactylLinkAnswers()) library = 1;
    if (scapisAnswers()) library = 2;
  }
  m_state.m_nActiveLibrary = library;
}

void CDactylStationDlg::ProbeDactylLink() {
  if (m_dll.CheckDeviceConnectionWithFirmwareVer(m_config.FW_FILTER) != 1) {
    m_state.m_bDeviceConnected = 0;
    return;
  }
  if (m_config.PRODUCT_INFO_CUSTOMER_CODE_CHECK_ENABLE != 0) {
    unsigned char info[64] = {};
    m_dll.ProductInfoOperation(0, 62, info);
    m_state.m_bDeviceConnected = CustomerCodeMatches(info, m_config.PRODUCT_INFO_CUSTOMER_CODE) ? 1 : 0;
  } else {
    m_state.m_bDeviceConnected = 1;
  }
  ScapisHandle handle = nullptr;
  if (m_scapis.PSOpenDeviceEx != nullptr) m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
  int width = 0;
  int height = 0;
  m_dll.QuerySize(&width, &height);
  if (m_scapis.PSCloseDeviceEx != nullptr) m_scapis.PSCloseDeviceEx(handle);
  // The live image's buffers follow the sensor's depth too.
  int w = 0;
  int h = 0;
  unsigned char depth = 1;
  m_state.m_nSensorDepth = m_dll.QuerySizeEx(&w, &h, &depth) == 1 && depth == 2 ? 2 : 1;
  m_state.m_nSensorWidth = width;
  m_state.m_nSensorHeight = height;
  m_imageView->SetImageSize(width, height);
}

void CDactylStationDlg::ProbeDevice() {
  const int library = m_state.m_nActiveLibrary.load();
  if (library == 2) {
    if (m_scapis.CheckConnection(L"kest", L"finger_module") != 0) {
      m_state.m_bDeviceConnected = 1;
      ScapisHandle handle = nullptr;
      m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
      int width = 0;
      int height = 0;
      m_scapis.QuerySize(handle, &width, &height);
      m_scapis.PSCloseDeviceEx(handle);
      m_state.m_nSensorWidth = width;
      m_state.m_nSensorHeight = height;
      m_imageView->SetImageSize(width, height);
    } else {
      m_state.m_bDeviceConnected = 0;
    }
  } else if (library == 1) {
    ProbeDactylLink();
  }
}

void CDactylStationDlg::ShowDeviceStatus() {
  if (m_state.m_bDeviceConnected.load() != 0 && m_state.m_nActiveLibrary.load() != 0) {
    SetStatusLine(0, UiText(TXT_DEVICE_READY));
  } else {
    SetStatusLine(1, UiText(TXT_DEVICE_MISSING));
  }
}

void CDactylStationDlg::RefreshEnrollCounts() {
  if (m_state.m_bDeviceConnected.load() == 0) {
    for (int finger = 1; finger <= 5; ++finger) SetProgress(finger, 0);
    return;
  }
  const int library = m_state.m_nActiveLibrary.load();
  if (library == 2) {
    ScapisHandle handle = nullptr;
    m_scapis.PSOpenDeviceEx(&handle, 1, 1, 1, 2, 0);
    m_scapis.PSGenBinImage(handle, kScapisAddress, 1);
    for (int finger = 1; finger <= 5; ++finger) {
      int count = 0;
      m_scapis.QueryEnrollAmount(handle, finger, &count);
      m_state.m_nEnrollCount[static_cast<std::size_t>(finger)] = count;
      SetProgress(finger, count);
    }
    m_scapis.PSGenBinImage(handle, kScapisAddress, 2);
    m_scapis.PSCloseDeviceEx(handle);
    return;
  }
  // A failed query shows 0. Once one fails the reader is not answering, and
  // the rest show 0 without waiting out a time-out each.
  bool answering = library == 1;
  for (int finger = 1; finger <= 5; ++finger) {
    int count = 0;
    if (answering) answering = m_dll.QueryEnrollAmount(static_cast<unsigned char>(finger), &count) == 1;
    if (!answering) count = 0;
    m_state.m_nEnrollCount[static_cast<std::size_t>(finger)] = count;
    SetProgress(finger, count);
  }
}

void CDactylStationDlg::RefreshControlsNow(int connected, int library) {
  const bool powered = m_state.m_bCardPowered.load() != 0;
  if (powered && connected != 0) {
    const QString caption = UiText(TXT_TURN_OFF);
    Post([this, caption] { m_cardPower->SetCaption(caption); });
  } else {
    const QString caption = UiText(TXT_TURN_ON);
    Post([this, caption] { m_cardPower->SetCaption(caption); });
    m_state.m_bCardPowered = 0;
  }
  ApplyStates(RefreshControlStates(connected != 0, powered, static_cast<ActiveLibrary>(library), m_state.Counts()));
}

void CDactylStationDlg::RefreshControls() {
  RefreshControlsNow(m_state.m_bDeviceConnected.load(), m_state.m_nActiveLibrary.load());
}

void CDactylStationDlg::SetBusy(int busy) {
  ApplyStates(SetBusyStates(busy != 0, m_state.m_bDeviceConnected.load() != 0, m_state.Library(),
                            m_state.Counts()));
}

void CDactylStationDlg::EndFlowForDeviceChange() {
  if (!m_bFlowActive) return;
  m_bDeviceChangedDuringFlow = true;
  // Cancel as the button does, with the library the flow runs on; a SCAPIs
  // flow that has not yet marked itself busy sees the flag all the same.
  if (m_state.m_nActiveLibrary.load() == 2) {
    m_state.m_bCancelRequested = 1;
  } else {
    RequestCancel();
  }
}

void CDactylStationDlg::ClearPartialEnrollments() {
  if (m_state.m_nActiveLibrary.load() != 1 || m_state.m_bDeviceConnected.load() == 0) return;
  const int marked = m_state.m_nPartialSlots.load();
  if (marked == 0) return;
  for (int finger = 1; finger <= 5; ++finger) {
    const int bit = PartialSlotBit(finger);
    if ((marked & bit) == 0) continue;
    const auto slot = static_cast<unsigned char>(finger);
    int count = 0;
    if (m_dll.QueryEnrollAmount(slot, &count) != 1) continue;  // tried again at the next change
    // Only what such a run leaves: a complete enrolment (another card, or
    // one finished elsewhere) is not ours to delete.
    if (count > 0 && count < m_config.ENROLL_TIMES && m_dll.DoDeleteFingerRequest(slot) != 1) continue;
    m_state.m_nPartialSlots &= ~bit;
  }
}

void CDactylStationDlg::OnDeviceChange() {
  // No flow outlives the reader it was started on: the window would show a
  // reader ready while a flow still answers its presses. The probe opens the
  // reader anew, which must not happen under a flow still using it: the flow
  // is ended first and the change handled when it has (FlowEnded). Only the
  // solutions that probe again.
  if ((m_config.SOLUTION_SEL == 1 || m_config.SOLUTION_SEL == 4) && m_bFlowActive) {
    EndFlowForDeviceChange();
    m_state.m_bDeviceConnected = 0;
    return;
  }
  // The live image's worker calls the library that is about to be reloaded
  // and the reader about to be probed: it ends first, and the change is
  // handled once its last capture is back (LiveCaptureEnded).
  if (m_live.Running()) {
    m_bDeviceChangeAfterLive = true;
    m_live.Stop();
    return;
  }
  unsigned char bits = 0;
  m_state.m_nActiveLibrary = 0;
  ReloadDeviceLibraries(m_dll, m_scapis, bits, LibraryLocations(), &m_libraryLoad);
  TellWhyNoLibraryLoaded(m_libraryLoad);
  m_state.m_nActiveLibrary = bits;
  m_state.m_bDeviceConnected = 0;
  if (m_config.SOLUTION_SEL == 1) {
    SelectDeviceLibrary();
    ProbeDevice();
  } else if (m_config.SOLUTION_SEL == 4) {
    if ((bits & kDactylLinkLoaded) != 0) ProbeDactylLink();
  } else {
    return;
  }
  ClearPartialEnrollments();
  RefreshEnrollCounts();
  ShowDeviceStatus();
  RefreshControlsNow(m_state.m_bDeviceConnected.load(), m_state.m_nActiveLibrary.load());
  const bool connected = m_state.m_bDeviceConnected.load() != 0;
  SetEnabledState(m_continueImage, connected);
  SetEnabledState(m_singleImage, connected);
  SetEnabledState(m_saveImage, connected);
  if (!connected) {
    m_continueImage->SetCaption(QStringLiteral("Continue image"));
    m_state.m_bLiveCapture = 0;
    m_live.Stop();
  }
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
  std::vector<std::string> utf8;
  for (const QString& path : paths) utf8.push_back(path.toStdString());
  m_state.m_signals.droppedImages.Replace(utf8);
}

// ---- Click routines -----------------------------------------------------

bool CDactylStationDlg::StartFlow(std::function<void()> flow) {
  // Two flows would feed one card (one press advancing two rows).
  if (m_bFlowActive) return false;
  ReapFlows();
  m_bFlowActive = true;
  m_bDeviceChangedDuringFlow = false;
  // Locked from the click on, also for the flows that lock nothing themselves.
  SetBusy(1);
  m_deferredStates = ControlStates{};
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([this, flow = std::move(flow), done] {
    flow();
    *done = true;
    // After every report the flow made, in order.
    Post([this] { FlowEnded(); });
  });
  m_flows.push_back(Flow{std::move(thread), std::move(done)});
  return true;
}

void CDactylStationDlg::FlowEnded() {
  if (!m_bFlowActive) return;  // closing already waited for it
  m_bFlowActive = false;
  ReapFlows();
  if (m_bDeviceChangedDuringFlow) {
    m_bDeviceChangedDuringFlow = false;
    // The device change the flow was ended for: the reader's state (and
    // what the flow left half-enrolled, cleared) in place of how it ended.
    OnDeviceChange();
    ControlStates unlocked;  // the rest follows the device change's own enabling
    unlocked.setting = true;
    ApplyStates(unlocked);
    return;
  }
  const bool connected = m_state.m_bDeviceConnected.load() != 0;
  const bool powered = m_state.m_bCardPowered.load() != 0;
  // What the flow and the rules asked for while it ran (its SetBusy(0),
  // mostly), over an unlocked window for what none of them named.
  ControlStates unlocked = SetBusyStates(false, connected, m_state.Library(), m_state.Counts());
  Overlay(unlocked, m_deferredStates);
  // The card switched off while the flow ran keeps the buttons locked.
  if (!(connected && powered)) LockStartingButtons(unlocked);
  ApplyStates(unlocked);
}

void CDactylStationDlg::ReapFlows() {
  for (auto it = m_flows.begin(); it != m_flows.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_flows.erase(it);
    } else {
      ++it;
    }
  }
}

bool CDactylStationDlg::FlowThreadsRunning() const {
  for (const Flow& flow : m_flows) {
    if (!flow.done->load()) return true;
  }
  return false;
}

bool CDactylStationDlg::WaitForFlows(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (FlowThreadsRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ReapFlows();
  return true;
}

bool CDactylStationDlg::StopEverything(std::optional<std::chrono::milliseconds> bound) {
  if (!m_bStopped) {
    m_bStopped = true;
    m_live.Stop();
    if (FlowThreadsRunning()) {
      // Closing while a flow runs: cancel it (off this thread, as a click
      // does) and wait for it, so that nothing touches a destroyed window.
      m_state.m_bCancelRequested = 1;
      RequestCancel();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + bound.value_or(std::chrono::milliseconds::zero());
  while (WorkersRunning()) {
    if (bound && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (Flow& flow : m_flows) {
    if (flow.thread.joinable()) flow.thread.join();
  }
  m_flows.clear();
  m_bFlowActive = false;
  if (m_canceller.joinable()) m_canceller.join();
  m_live.Join();
  return true;
}

bool CDactylStationDlg::WorkersRunning() const {
  return FlowThreadsRunning() || m_bCancelling.load() || m_live.Running();
}

void CDactylStationDlg::BeginEnroll(int finger) {
  // A running flow reads the selected finger: a refused click leaves it.
  if (m_bFlowActive) return;
  m_state.m_nSelectedFinger = finger;
  const int library = m_state.m_nActiveLibrary.load();
  if (m_config.SOLUTION_SEL == 4 && library == 1) StartFlow([this, finger] { EnrollThread4(*this, finger); });
  if (m_config.SOLUTION_SEL == 3 && library == 2) StartFlow([this, finger] { EnrollThread3(*this, finger); });
  if (m_config.SOLUTION_SEL == 1 && library == 1) StartFlow([this, finger] { EnrollThread1(*this, finger); });
}

void CDactylStationDlg::BeginVerify(int finger) {
  if (m_bFlowActive) return;
  m_state.m_nSelectedFinger = finger;
  const int library = m_state.m_nActiveLibrary.load();
  if (m_config.SOLUTION_SEL == 4 && library == 1) StartFlow([this, finger] { VerifyThread4(*this, finger); });
  if (m_config.SOLUTION_SEL == 3 && library == 2) StartFlow([this, finger] { VerifyThread3(*this, finger); });
  if (m_config.SOLUTION_SEL == 1 && library == 1) StartFlow([this, finger] { VerifyThread1(*this, finger); });
}

void CDactylStationDlg::BeginRemove(int finger) {
  if (m_bFlowActive) return;
  m_state.m_nSelectedFinger = finger;
  const int library = m_state.m_nActiveLibrary.load();
  if ((m_config.SOLUTION_SEL == 4 || m_config.SOLUTION_SEL == 1) && library == 1) {
    StartFlow([this, finger] { RemoveThread(*this, finger); });
  } else if (m_config.SOLUTION_SEL == 3 && library == 2) {
    StartFlow([this] { RemoveThreadScapis(*this); });
  }
}

void CDactylStationDlg::BeginIdentify() {
  const int library = m_state.m_nActiveLibrary.load();
  if (m_config.SOLUTION_SEL == 4 && library == 1) StartFlow([this] { IdentifyThread4(*this); });
  if (m_config.SOLUTION_SEL == 3 && library == 2) StartFlow([this] { IdentifyThread3(*this); });
  if (m_config.SOLUTION_SEL == 1 && library == 1) StartFlow([this] { IdentifyThread1(*this); });
}

void CDactylStationDlg::RequestCancel() {
  const int library = m_state.m_nActiveLibrary.load();
  if (library == 2) {
    if (m_state.m_bOperationBusy.load() != 0) m_state.m_bCancelRequested = 1;
  } else if (library == 1) {
    // The flag first: a flow between two library calls sees it before it
    // starts waiting again.
    m_state.m_signals.dactylLinkCancel = true;
    // Off the UI thread, so the window keeps painting and taking clicks
    // while the reader is slow to let go. A click while one is on its way
    // has nothing to add.
    if (m_bCancelling.exchange(true)) return;
    if (m_canceller.joinable()) m_canceller.join();
    m_canceller = std::thread([this] {
      m_dll.DoCancel();
      m_bCancelling = false;
    });
  }
}

void CDactylStationDlg::OnDeleteAll() {
  if (m_bFlowActive) return;
  DeleteAllFingers(*this);
}

void CDactylStationDlg::ToggleCardPower() {
  const bool powered = m_state.m_bCardPowered.load() != 0;
  ApplyStates(CardPowerStates(powered, m_state.m_bDeviceConnected.load() != 0, m_state.Library(),
                              m_state.Counts()));
  m_state.m_bCardPowered = powered ? 0 : 1;
  m_cardPower->SetCaption(UiText(powered ? TXT_TURN_ON : TXT_TURN_OFF));
}

void CDactylStationDlg::LiveCaptureEnded() {
  Post([this] {
    if (!m_bDeviceChangeAfterLive || m_bStopped) return;
    m_bDeviceChangeAfterLive = false;
    OnDeviceChange();
    // A live image the operator left running goes on (the change itself
    // turned it off when the reader went away).
    if (m_state.m_bLiveCapture.load() != 0) m_live.Start(*this);
  });
}

void CDactylStationDlg::ToggleLiveCapture() {
  // A device change is waiting for the last capture: no new run meanwhile.
  if (m_bDeviceChangeAfterLive) return;
  if (m_state.m_bDeviceConnected.load() == 0) return;
  if (m_state.m_bLiveCapture.load() == 0) {
    m_continueImage->SetCaption(QStringLiteral("Stop"));
    m_live.Start(*this);
    m_state.m_bLiveCapture = 1;
    SetEnabledState(m_singleImage, false);
    SetEnabledState(m_saveImage, false);
  } else {
    m_continueImage->SetCaption(QStringLiteral("Continue image"));
    m_live.Stop();
    m_state.m_bLiveCapture = 0;
    SetEnabledState(m_singleImage, true);
    SetEnabledState(m_saveImage, true);
  }
}

void CDactylStationDlg::OnSingleImage() { CaptureSingleImage(*this); }

QString CDactylStationDlg::SaveViewImage() {
  const QString path = QDir(m_strDirectory)
                           .filePath(QString::fromStdString(SavedImageBaseName(std::time(nullptr))) + QStringLiteral(".bmp"));
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  if (!m_imageView->CopyImage(width, height, pixels)) return QString();
  return SaveBitmap(pixels.data(), width, height, path.toStdString()) ? path : QString();
}

}  // namespace dactyl::station
