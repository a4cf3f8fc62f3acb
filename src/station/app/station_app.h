// The application: start-up runs the main dialog modally and ends the process
// when it closes. Besides a plain start (or a restart with "--Restart") it can
// set the settings password, and run on a virtual reader with a "Virtual
// finger" panel for trying every flow without hardware.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "station/core/config_utility.h"
#include "station/core/instance_lock.h"

class QLabel;

namespace dactyl::sim {
class VirtualReader;
}

namespace dactyl::station {

// What the command line asks for.
struct StationOptions {
  bool set_password = false;    // --set-password
  bool virtual_reader = false;  // --virtual (or a restart of a virtual run)
  bool restarted = false;       // --Restart: started by an instance that is ending
  // --templates-per-finger 8|16 with --virtual: the virtual card's firmware
  // build (0: the usual one, 8); a restart keeps it.
  int virtual_templates = 0;
  QString screenshot;    // --screenshot FILE: render the window to FILE and end
  QString error;         // an argument the tool does not know
  bool help = false;     // --help: print StationUsage() and end
  bool version = false;  // --version: print the version and end
};
StationOptions ParseStationArguments(const QStringList& arguments);

// What --help prints: every option the tool takes, one a line.
QString StationUsage();

// A virtual reader served from this process for the run, published in a
// folder of its own that DACTYLLINK_VIRTUAL_READERS names; its card state
// persists in `station_folder`. One run at a time uses a folder: a lock file
// there names the running one.
class VirtualStation {
 public:
  // Throws std::runtime_error saying why the reader could not start (another
  // run holds the folder: its pid). With `wait_for_other_run` (a restart,
  // whose old instance is ending), waits for that run to end instead.
  // `templates`: what the card keeps a finger, 8 or 16 (0: 8).
  explicit VirtualStation(const QString& station_folder, int templates = 0, bool wait_for_other_run = false);
  ~VirtualStation();
  VirtualStation(const VirtualStation&) = delete;
  VirtualStation& operator=(const VirtualStation&) = delete;

  sim::VirtualReader& Reader() { return *m_reader; }
  QString ReadersFolder() const { return m_readersFolder; }

 private:
  std::unique_ptr<InstanceLock> m_lock;
  QString m_readersFolder;
  std::unique_ptr<sim::VirtualReader> m_reader;
};

// The "Virtual finger" panel: press finger 1-10 or a fake finger, lift, and
// unplug or plug the virtual reader. It lives as long as the tool: it has no
// close button, and a close request from the window manager minimises it, so
// it can always be brought back.
class CVirtualFingerPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CVirtualFingerPanel(sim::VirtualReader& reader, QWidget* parent = nullptr);
  QString Status() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Show(const QString& text);
  sim::VirtualReader& m_reader;
  QLabel* m_status = nullptr;
};

class CDactylStationApp : public QApplication {
  Q_OBJECT
 public:
  CDactylStationApp(int& argc, char** argv, StationOptions options);
  ~CDactylStationApp() override;

  // Runs the main dialog modally (or renders it to the screenshot file);
  // false when it has closed: the process then ends.
  bool InitInstance();
  // The exit code of the run (non-zero when --virtual or --screenshot failed).
  int ExitCode() const { return m_exitCode; }

 private:
  bool StartVirtualStation();
  // A person can answer a message box (not the offscreen platform).
  static bool Interactive();

  StationOptions m_options;
  std::unique_ptr<VirtualStation> m_virtual;
  int m_exitCode = 0;
};

// --set-password: reads the new password from standard input (without echo,
// twice on a terminal) and stores its hash. 0 when stored; non-zero, with a
// message on standard error and nothing changed, otherwise.
int RunSetPassword();

}  // namespace dactyl::station
