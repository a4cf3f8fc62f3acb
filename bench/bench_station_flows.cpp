// DactylStation's flows on the virtual reader: frames a second of the live
// image, the live image's frames a second and CPU share with the virtual
// reader in a process of its own (so its work is not counted), the longest
// time the UI thread is kept from its events during an enrolment, and the
// CPU a flow costs while it waits for a finger.
// Run offscreen: QT_QPA_PLATFORM=offscreen ./bench_station_flows
#include "simulator/server/virtual_reader.h"  // before Qt: its card has a member named like a Qt keyword

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "station/app/main_dialog.h"
#include "station/core/config_utility.h"
#include "station/core/ui_text.h"
#include "station/ui/alarm_indicator.h"
#include "station/ui/arrow_progress_bar.h"

using namespace dactyl::station;

namespace {

QTemporaryDir* g_home = nullptr;
QTemporaryDir* g_readers = nullptr;

std::unique_ptr<dactyl::sim::VirtualReader> Reader(bool autoPress) {
  dactyl::sim::VirtualReaderOptions options;
  options.folder = g_readers->path().toStdString();
  if (autoPress) options.auto_finger = 7;
  return std::make_unique<dactyl::sim::VirtualReader>(options);
}

std::unique_ptr<CDactylStationDlg> Window() {
  ConfigRecord c;
  c.IMAGE_VIEWER_ENABLE = c.VERIFY_ENABLE = c.IDENTIFY_ENABLE = c.ENROLL_ENABLE = c.REMOVE_ENABLE = 1;
  c.DELETE_ALL_ENABLE = 1;
  SetFwFilter(c, "KS");
  c.SOLUTION_SEL = 4;
  c.ENROLL_FINGER_NUMBER = 5;
  c.ENROLL_TIMES = 8;
  c.UI_LANGUAGE = UI_LANGUAGE_ENGLISH;
  SaveStationConfig(c, g_home->path().toStdString());
  auto dialog = std::make_unique<CDactylStationDlg>();
  dialog->show();
  QCoreApplication::processEvents();
  return dialog;
}

// Runs the event loop for `ms`, returning the longest gap between two
// ticks of a 1 ms timer (how long the UI thread was kept busy).
qint64 RunEvents(int ms, const std::function<bool()>& done = {}) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  while (clock.elapsed() < ms && !(done && done())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  }
  return longest;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_LiveImageFramesPerSecond(benchmark::State& state) {
  auto reader = Reader(true);
  auto dialog = Window();
  for (auto _ : state) {
    dialog->Controller().ToggleLiveCapture();
    const long long before = dialog->LiveFrames();
    const qint64 longest = RunEvents(3000);
    const long long frames = dialog->LiveFrames() - before;
    dialog->Controller().ToggleLiveCapture();
    state.counters["frames_per_s"] = static_cast<double>(frames) / 3.0;
    state.counters["longest_ui_block_ms"] = static_cast<double>(longest);
  }
}
BENCHMARK(BM_LiveImageFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The live image as an operator runs it: the window's event loop sleeping
// between events, the virtual reader served by `dactyl-sim serve` in its own
// process, answering at once as the tool's own --virtual reader does.
// Goal: at least 30 frames a second at under 10 % of a core.
void BM_LiveImageToolCpu(benchmark::State& state) {
  QTemporaryDir readers;
  QProcess sim;
  sim.start(QStringLiteral(DACTYL_SIM_EXE),
            {QStringLiteral("serve"), QStringLiteral("--dir"), readers.path(), QStringLiteral("--capture-ms"),
             QStringLiteral("0"), QStringLiteral("--maintenance-busy-ms"), QStringLiteral("0")});
  if (!sim.waitForStarted(10000)) {
    state.SkipWithError("dactyl-sim did not start");
    return;
  }
  QElapsedTimer published;
  published.start();
  while (QDir(readers.path()).entryList(QDir::System | QDir::Files).isEmpty() && published.elapsed() < 10000)
    QThread::msleep(20);
  const QByteArray before = qgetenv("DACTYLLINK_VIRTUAL_READERS");
  qputenv("DACTYLLINK_VIRTUAL_READERS", readers.path().toLocal8Bit());
  {
    auto dialog = Window();
    for (auto _ : state) {
      dialog->Controller().ToggleLiveCapture();
      QEventLoop settle;
      QTimer::singleShot(500, &settle, &QEventLoop::quit);
      settle.exec();
      const long long frames0 = dialog->LiveFrames();
      const double cpu0 = CpuSeconds();
      QElapsedTimer wall;
      wall.start();
      QEventLoop live;
      QTimer::singleShot(5000, &live, &QEventLoop::quit);
      live.exec();
      const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
      const double cpu = CpuSeconds() - cpu0;
      const long long frames = dialog->LiveFrames() - frames0;
      dialog->Controller().ToggleLiveCapture();
      state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
      state.counters["tool_cpu_percent_of_a_core"] = 100.0 * cpu / seconds;
    }
  }
  qputenv("DACTYLLINK_VIRTUAL_READERS", before);
  sim.terminate();
  sim.waitForFinished(10000);
}
BENCHMARK(BM_LiveImageToolCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EnrollLongestUiBlock(benchmark::State& state) {
  auto reader = Reader(true);
  auto dialog = Window();
  for (auto _ : state) {
    dialog->Controller().ToggleCardPower();
    dialog->BeginEnroll(1);
    const qint64 longest = RunEvents(60000, [&] { return !dialog->FlowRunning(); });
    dialog->Controller().WaitForFlows(std::chrono::milliseconds(60000));
    state.counters["longest_ui_block_ms"] = static_cast<double>(longest);
    state.counters["steps"] = dialog->ProgressBar(1)->Pos();
  }
}
BENCHMARK(BM_EnrollLongestUiBlock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FingerWaitCpu(benchmark::State& state) {
  auto reader = Reader(false);
  auto dialog = Window();
  for (auto _ : state) {
    dialog->Controller().ToggleCardPower();
    dialog->BeginIdentify();
    RunEvents(500);  // the flow reaches its wait
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The UI thread sleeps (no event loop spinning), so the CPU measured is the flow's.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = CpuSeconds() - cpu0;
    state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / (static_cast<double>(wall.elapsed()) / 1000.0);
    dialog->RequestCancel();
    dialog->Controller().WaitForFlows(std::chrono::milliseconds(30000));
  }
}
BENCHMARK(BM_FingerWaitCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir home;
  QTemporaryDir readers;
  g_home = &home;
  g_readers = &readers;
  qputenv("DACTYLSTATION_HOME", home.path().toLocal8Bit());
  qputenv("DACTYLLINK_VIRTUAL_READERS", readers.path().toLocal8Bit());
  CDactylStationDlg::SetDeviceLibraryLocations(
      DeviceLibraryLocations{DACTYLLINK_DIR, DactylLinkFileName(), ScapisFileName(), false});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
