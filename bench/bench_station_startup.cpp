// Start-up of the operator tool: from constructing the main window to its
// first paint, offscreen, with the device libraries loaded and a virtual
// reader present to probe. The goal is under a second.
#include <benchmark/benchmark.h>

// Before Qt's headers, whose `slots` keyword would rename a member there.
#include "simulator/server/virtual_reader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>

#include "station/app/main_dialog.h"

namespace {

// Notes the first paint of the watched window.
class FirstPaint : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

void MainWindowToFirstPaint(benchmark::State& state) {
  QTemporaryDir readers;
  QTemporaryDir home;
  qputenv("DACTYLLINK_VIRTUAL_READERS", readers.path().toUtf8());
  qputenv("DACTYLSTATION_HOME", home.path().toUtf8());
  dactyl::sim::VirtualReaderOptions options;
  options.folder = readers.path().toStdString();
  dactyl::sim::VirtualReader reader(options);

  double worst_ms = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    FirstPaint watch;
    dactyl::station::CDactylStationDlg dialog;
    dialog.installEventFilter(&watch);
    dialog.show();
    while (!watch.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    worst_ms = std::max(worst_ms, ms);
    state.SetIterationTime(ms / 1e3);
    dialog.hide();
  }
  state.counters["worst_ms"] = worst_ms;
}
BENCHMARK(MainWindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
