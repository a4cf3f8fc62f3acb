// Before any Qt header: the card's state has a member named like a Qt keyword macro.
#include "simulator/server/virtual_reader.h"
// clang-format off
#include "station/app/station_app.h"
// clang-format on

#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "station/app/main_dialog.h"
#include "station/core/atomic_file.h"
#include "station/core/instance_lock.h"
#include "station/core/text.h"
#include "station/core/ui_text.h"
#include "station/core/password_store.h"
#include "station/core/station_paths.h"
#include "station/core/virtual_run_held.h"
#include "station/app/setting_windows.h"
#include "station/app/termination_signals.h"
#include "station/controller/setting_sequence.h"
#include "station/look/panel_place.h"
#include "station/ui/alarm_indicator.h"

namespace dactyl::station {

namespace {

// Carries a virtual run's folder across a restart: the new instance gets only
// "--Restart" on its command line and inherits the environment.
constexpr const char* kVirtualRunVariable = "DACTYLSTATION_VIRTUAL";
// ... and what its card keeps a finger.
constexpr const char* kVirtualTemplatesVariable = "DACTYLSTATION_VIRTUAL_TEMPLATES";

QString VirtualFolder() {
  const QString restarted = qEnvironmentVariable(kVirtualRunVariable);
  return restarted.isEmpty() ? QDir(QString::fromStdString(StationFolder())).filePath(QStringLiteral("virtual"))
                             : restarted;
}

// The folder of a virtual run becomes the tool's folder for the whole run.
QString EnterVirtualFolder() {
  const QString folder = QDir(VirtualFolder()).absolutePath();
  QDir().mkpath(folder);
  qputenv("DACTYLSTATION_HOME", folder.toUtf8());
  qputenv(kVirtualRunVariable, folder.toUtf8());
  return folder;
}

}  // namespace

StationOptions ParseStationArguments(const QStringList& arguments) {
  StationOptions options;
  bool restart = false;
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QLatin1String(kRestartArgument)) {
      restart = true;
      options.restarted = true;
    } else if (argument == QLatin1String("--virtual")) {
      options.virtual_reader = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      options.help = true;
    } else if (argument == QLatin1String("--version")) {
      options.version = true;
    } else if (argument == QLatin1String("--set-password")) {
      options.set_password = true;
    } else if (argument == QLatin1String("--screenshot") && i + 1 < arguments.size()) {
      options.screenshot = arguments[++i];
    } else if (argument == QLatin1String("--templates-per-finger") && i + 1 < arguments.size()) {
      const QString value = arguments[++i];
      options.virtual_templates = value == QLatin1String("8") ? 8 : value == QLatin1String("16") ? 16 : -1;
      if (options.virtual_templates < 0) {
        options.error = QStringLiteral("--templates-per-finger takes 8 or 16, not %1").arg(value);
      }
    } else {
      options.error = QStringLiteral(
                          "unknown argument %1 (known: --virtual [--templates-per-finger 8|16], --set-password, "
                          "--screenshot FILE, --help, --version)")
                          .arg(argument);
    }
  }
  if (restart && !qEnvironmentVariableIsEmpty(kVirtualRunVariable)) {
    options.virtual_reader = true;
    const int kept = qEnvironmentVariableIntValue(kVirtualTemplatesVariable);
    if (kept == 8 || kept == 16) options.virtual_templates = kept;
  }
  if (options.virtual_templates > 0 && !options.virtual_reader && options.error.isEmpty()) {
    options.error = QStringLiteral("--templates-per-finger goes with --virtual");
  }
  return options;
}

QString StationUsage() {
  return QStringLiteral(
      "Usage: dactylstation [OPTION]...\n"
      "The operator tool for the fingerprint smart-card reader: enroll, verify, identify and delete\n"
      "fingers, and look at the sensor's images.\n"
      "\n"
      "Options:\n"
      "  --virtual                     run on a virtual reader, with a Virtual finger panel\n"
      "  --templates-per-finger 8|16   with --virtual: templates the virtual card keeps a finger\n"
      "  --screenshot FILE             render the window to FILE (PNG) and end\n"
      "  --set-password                set the settings password, read from standard input\n"
      "  -h, --help                    print this help and end\n"
      "  --version                     print the version and end\n"
      "\n"
      "Config.dat, saved images and the password hash live beside the program when its folder is\n"
      "writable, else in $XDG_CONFIG_HOME/DactylStation (~/.config/DactylStation);\n"
      "DACTYLSTATION_HOME names another folder.\n");
}

// ---------------------------------------------------------------------------

VirtualStation::VirtualStation(const QString& station_folder, int templates, bool wait_for_other_run) {
  // Two runs on one folder would serve the same card state file, each
  // overwriting the other's.
  const QString lock_path = QDir(station_folder).filePath(QStringLiteral("virtual-run.lock"));
  m_lock = std::make_unique<InstanceLock>(lock_path.toStdString());
  // Only the end of the run holding it frees it.
  InstanceLock::Attempt attempt = m_lock->TryTake();
  if (attempt == InstanceLock::Attempt::HeldElsewhere && wait_for_other_run)
    attempt = m_lock->Take() ? InstanceLock::Attempt::Taken : InstanceLock::Attempt::Failed;
  if (attempt == InstanceLock::Attempt::HeldElsewhere) {
    throw VirtualRunHeld(m_lock->HolderProcessId(), station_folder.toStdString());
  }
  if (attempt != InstanceLock::Attempt::Taken)
    throw std::runtime_error(QStringLiteral("the lock %1 cannot be taken").arg(lock_path).toStdString());
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  QByteArray pattern = QDir(runtime).filePath(QStringLiteral("dactylstation-readers-XXXXXX")).toLocal8Bit();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no folder for the virtual reader");
  m_readersFolder = QString::fromLocal8Bit(pattern);

  sim::VirtualReaderOptions options;
  options.folder = m_readersFolder.toStdString();
  options.state_file = QDir(station_folder).filePath(QStringLiteral("virtual-card.state")).toStdString();
  options.replace_corrupt_state = true;  // a corrupt card is kept aside as .corrupt
  if (templates != 0 && !options.card.set_templates_per_slot(templates)) {
    QDir(m_readersFolder).removeRecursively();
    throw std::runtime_error("a card keeps 8 or 16 templates a finger");
  }
  try {
    m_reader = std::make_unique<sim::VirtualReader>(options);
  } catch (...) {
    QDir(m_readersFolder).removeRecursively();
    throw;
  }
  // Set before the main window loads the library: only this run's reader is listed.
  qputenv(sim::kVirtualReadersVariable, m_readersFolder.toUtf8());
}

VirtualStation::~VirtualStation() {
  if (m_reader) {
    if (auto failed = m_reader->save())
      std::fprintf(stderr, "DactylStation: the virtual card was not saved: %s\n", failed->c_str());
  }
  m_reader.reset();
  QDir(m_readersFolder).removeRecursively();
  m_lock.reset();
}

// ---------------------------------------------------------------------------

CVirtualFingerPanel::CVirtualFingerPanel(sim::VirtualReader& reader, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      m_reader(reader) {
  setWindowTitle(QStringLiteral("Virtual finger"));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Virtual finger"), this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  auto* fingers = new QGridLayout;
  for (int finger = 1; finger <= 10; ++finger) {
    auto* button = new QPushButton(QStringLiteral("Finger %1").arg(finger), this);
    connect(button, &QPushButton::clicked, this, [this, finger] {
      try {
        m_reader.press(static_cast<std::uint32_t>(finger));
        Show(QStringLiteral("Finger %1 is on the sensor").arg(finger));
      } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
      }
    });
    fingers->addWidget(button, (finger - 1) / 5, (finger - 1) % 5);
  }
  layout->addLayout(fingers);

  auto* actions = new QGridLayout;
  auto add_action = [this, actions](const QString& text, int column, auto action) {
    auto* button = new QPushButton(text, this);
    connect(button, &QPushButton::clicked, this, [this, action] {
      try {
        Show(action());
      } catch (const std::exception& e) {
        Show(QString::fromUtf8(e.what()));
      }
    });
    actions->addWidget(button, 0, column);
  };
  add_action(QStringLiteral("Fake finger"), 0, [this] {
    m_reader.press_fake();
    return QStringLiteral("A fake finger is on the sensor");
  });
  add_action(QStringLiteral("Lift"), 1, [this] {
    m_reader.lift();
    return QStringLiteral("No finger on the sensor");
  });
  add_action(QStringLiteral("Unplug"), 2, [this] {
    m_reader.unplug();
    return QStringLiteral("The reader is unplugged");
  });
  add_action(QStringLiteral("Plug"), 3, [this] {
    m_reader.plug();
    return QStringLiteral("The reader is plugged in");
  });
  layout->addLayout(actions);

  m_status = new QLabel(this);
  layout->addWidget(m_status);
  Show(QStringLiteral("The reader is plugged in; no finger on the sensor"));
}

QString CVirtualFingerPanel::Status() const { return m_status->text(); }

void CVirtualFingerPanel::closeEvent(QCloseEvent* event) {
  // Hidden, nothing would bring it back while the tool runs.
  event->ignore();
  showMinimized();
}

void CVirtualFingerPanel::Show(const QString& text) { m_status->setText(text); }

// ---------------------------------------------------------------------------

CDactylStationApp::CDactylStationApp(int& argc, char** argv, StationOptions options)
    : QApplication(argc, argv), m_options(std::move(options)) {
  setApplicationName(QStringLiteral("DactylStation"));
  setDesktopFileName(QStringLiteral("dactylstation"));
}

CDactylStationApp::~CDactylStationApp() = default;

bool CDactylStationApp::Interactive() {
  // Offscreen (tests, --screenshot without a display) nobody could answer a box.
  const QString platform = platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool CDactylStationApp::StartVirtualStation() {
  const QString folder = EnterVirtualFolder();
  // The prepared settings go only where nothing is yet. Anything else of the
  // name (a dangling link included) is left as it is, and the run goes on as
  // a normal one does: with the default settings and a warning.
  std::error_code error;
  const auto config = PathFromUtf8(JoinPath(folder.toStdString(), ConfigFileName()));
  if (!std::filesystem::exists(std::filesystem::symlink_status(config, error))) {
    if (!SaveStationConfig(PreparedVirtualConfig(), folder.toStdString())) return false;
  }
  try {
    m_virtual = std::make_unique<VirtualStation>(folder, m_options.virtual_templates, m_options.restarted);
    // A restart after a settings change keeps the card as it was.
    if (m_options.virtual_templates != 0) {
      qputenv(kVirtualTemplatesVariable, QByteArray::number(m_options.virtual_templates));
    }
  } catch (const VirtualRunHeld& held) {
    std::fprintf(stderr, "DactylStation: the virtual reader could not start: %s\n", held.what());
    // Started from a desktop's menu, standard error is seen by no one.
    if (Interactive()) {
      const int language = held.Language();
      QMessageBox::warning(nullptr, QString::fromStdString(VirtualRunHeld::Caption(language)),
                           QString::fromStdString(held.Text(language)));
    }
    return false;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DactylStation: the virtual reader could not start: %s\n", e.what());
    return false;
  }
  std::fprintf(stderr, "DactylStation: a virtual reader runs for this session; its card and settings live in %s\n",
               qUtf8Printable(folder));
  return true;
}

bool CDactylStationApp::InitInstance() {
  // Windows' common controls and a dialog framework's own set-up have no
  // counterpart with Qt: the application object above is all there is.
  if (m_options.virtual_reader && !StartVirtualStation()) {
    m_exitCode = 1;
    return false;
  }
  // The tool lives as long as its main window: it runs modally, and its end
  // ends the process.
  auto dialog = std::make_unique<CDactylStationDlg>();
  std::unique_ptr<CVirtualFingerPanel> panel;
  if (m_virtual) {
    panel = std::make_unique<CVirtualFingerPanel>(m_virtual->Reader());
    // Modal to its own window only, so the panel takes clicks while it runs.
    dialog->setWindowModality(Qt::WindowModal);
  }
  if (!m_options.screenshot.isEmpty()) {
    dialog->show();
    if (panel) panel->show();
    // Let the window settle as it does on screen: every queued update lands,
    // and the status light takes its first step (it shows its first cell
    // until the animation's first tick turns a calm status to the green light).
    QEventLoop settle;
    QTimer::singleShot(3 * CAlarmIndicator::kAnimationPeriodMs, &settle, &QEventLoop::quit);
    settle.exec();
    processEvents();
    const QImage window = dialog->grab().toImage();
    const QImage side = panel ? panel->grab().toImage() : QImage();
    QImage shot(window.width() + (side.isNull() ? 0 : side.width() + 16), std::max(window.height(), side.height()),
                QImage::Format_RGB32);
    shot.fill(QColor(64, 64, 64));
    QPainter painter(&shot);
    painter.drawImage(0, 0, window);
    if (!side.isNull()) painter.drawImage(window.width() + 16, 0, side);
    painter.end();
    // Saved as the tool saves its own files: whole or not at all, and only to
    // a regular file or a new name (a FIFO nobody reads would hold the tool
    // for ever; a link would put the picture where its name does not say).
    QByteArray encoded;
    QBuffer sink(&encoded);
    const bool bmp = QFileInfo(m_options.screenshot).suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) == 0;
    std::string why;
    if (!sink.open(QIODevice::WriteOnly) || !shot.save(&sink, bmp ? "BMP" : "PNG")) {
      why = "the picture could not be encoded";
    } else if (WriteFileAtomically(m_options.screenshot.toStdString(), encoded.toStdString(), "the screenshot", &why)) {
      why.clear();
    } else if (why.empty()) {
      why = "it could not be written";
    }
    if (why.empty()) {
      std::printf("DactylStation was rendered to %s\n",
                  qUtf8Printable(QFileInfo(m_options.screenshot).absoluteFilePath()));
      // What the picture's status line reads, for a reader of the output.
      std::printf("Status line: %s\n", qUtf8Printable(dialog->StatusLine()->Text()));
    } else {
      std::fprintf(stderr, "DactylStation: %s could not be written: %s\n", qUtf8Printable(m_options.screenshot),
                   why.c_str());
      m_exitCode = 1;
    }
  } else {
    if (panel) {
      // Both shown first, so that their frames and the window's screen are
      // known; then the panel goes wholly onto that screen, beside the window
      // when there is room.
      dialog->show();
      panel->show();
      const auto box = [](const QRect& r) { return look::Box{r.x(), r.y(), r.width(), r.height()}; };
      const look::Box placed = look::PlacePanel(box(dialog->frameGeometry()), box(panel->frameGeometry()),
                                                box(dialog->screen()->availableGeometry()), 24);
      panel->move(placed.x, placed.y);  // a window's place is its frame's
    }
    // A logout, a shutdown or Ctrl-C ends the tool as its close button does.
    TerminationSignals ending([window = dialog.get()] { window->close(); });
    dialog->exec();  // its value is not looked at
  }
  // Worker threads are not waited for. A flow that a
  // silent reader still holds would outlive the window it reports to: the
  // process ends here, before any destructor runs under it. Nothing is lost:
  // the settings are written when they change, and a virtual card after
  // every request.
  if (dialog->WorkersRunning()) {
    std::fflush(nullptr);
    std::_Exit(m_exitCode);
  }
  panel.reset();
  dialog.reset();
  return false;
}

// ---------------------------------------------------------------------------

namespace {

// No password is longer: a longer line is refused, unread past this.
constexpr qsizetype kMaxPasswordBytes = 1024;

// One line from standard input, without its line end; echo off on a terminal.
// Read in blocks (on a terminal a read returns at most the line typed; from a
// pipe or file only the first line is used), and never more than a password
// can hold: `*too_long` says the line went on past kMaxPasswordBytes.
QByteArray ReadSecretLine(const char* prompt, bool terminal, bool* complete, bool* too_long) {
  termios saved{};
  if (terminal) {
    // Echo goes off before the prompt shows, so nothing typed after it is echoed.
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
  }
  QByteArray line;
  *complete = false;
  *too_long = false;
  char block[256];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const char* end = static_cast<const char*>(std::memchr(block, '\n', static_cast<std::size_t>(got)));
    line.append(block, end != nullptr ? end - block : got);
    if (line.size() > kMaxPasswordBytes + 1) {  // one more for a '\r' before the line end
      *too_long = true;
      break;
    }
    if (end != nullptr) {
      *complete = true;
      break;
    }
  }
  volatile char* scrub = block;
  for (std::size_t i = 0; i < sizeof block; ++i) scrub[i] = 0;
  if (!line.isEmpty()) *complete = true;
  if (line.endsWith('\r')) line.chop(1);
  if (line.size() > kMaxPasswordBytes) *too_long = true;
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
  return line;
}

}  // namespace

namespace {

// Overwrites the bytes of a typed secret (the length stays).
void WipeBytes(QByteArray& secret) {
  volatile char* bytes = secret.data();
  for (qsizetype i = 0; i < secret.size(); ++i) bytes[i] = 0;
}

}  // namespace

int RunSetPassword() {
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  bool complete = false;
  bool too_long = false;
  QByteArray first = ReadSecretLine("New settings password: ", terminal, &complete, &too_long);
  if (too_long) {
    WipeBytes(first);
    std::fprintf(stderr, "dactylstation: the password is longer than %d bytes; nothing was changed\n",
                 static_cast<int>(kMaxPasswordBytes));
    return 2;
  }
  if (first.isEmpty()) {
    std::fprintf(stderr, "dactylstation: the password is empty; nothing was changed\n");
    return 2;
  }
  if (terminal) {
    QByteArray second = ReadSecretLine("Type it again: ", terminal, &complete, &too_long);
    const bool same = first == second;
    WipeBytes(second);
    if (!same) {
      WipeBytes(first);
      std::fprintf(stderr, "dactylstation: the two entries differ; nothing was changed\n");
      return 2;
    }
  }
  const PasswordStore store;
  std::string why;
  std::string password(first.constData(), static_cast<std::size_t>(first.size()));
  WipeBytes(first);
  const bool stored = store.Set(password, &why);
  WipeSecret(password);
  if (!stored) {
    std::fprintf(stderr, "dactylstation: the password was not set: %s\n", why.c_str());
    return 1;
  }
  std::printf("The settings password was set (its hash is in %s).\n", store.FilePath().c_str());
  return 0;
}

}  // namespace dactyl::station
