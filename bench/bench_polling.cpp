// A poll against a reader that answers busy for 3 s: how much of a core the
// waiting thread uses, and how close each request lands to its 100 ms tick.
// The spinning variant shows the cost of a busy wait for comparison.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "connection/current_reader.h"
#include "scripted_device.h"
#include "temp_dir.h"
#include "transport/clock.h"
#include "transport/polled_exchange.h"
#include "transport/transport_state.h"

namespace {

using namespace dactyl;

// Returns the CPU time of the calling thread only, in milliseconds. Compared with that thread's
// wall time, it gives a share of one core.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The library clock, but waiting by spinning on it.
class SpinningClock final : public link::Clock {
 public:
  std::uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start_).count());
  }
  void sleep_ms(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Busy-waits with no sleep until the deadline passes or stop() turns true. wake() can do nothing
  // because this loop re-checks stop() itself.
  void wait_until(std::uint64_t deadline, link::StopCondition stop) override {
    while (now_ms() < deadline && !stop()) {
    }
  }
  void wake() override {}

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void poll_busy_for_3s(benchmark::State& state, bool spin) {
  test::TempDir readers;
  ::setenv("DACTYLLINK_VIRTUAL_READERS", readers.path().c_str(), 1);
  test::ScriptedDevice device(readers.path());
  SpinningClock spinning;
  // Only the spinning variant replaces the clock. The set_clock(nullptr) at the end clears it, so
  // the next benchmark starts without it.
  if (spin) link::set_clock(&spinning);

  double cpu_percent = 0, worst_tick_error = 0;
  for (auto _ : state) {
    link::OpenCurrentReader(device.path());
    const auto start = std::chrono::steady_clock::now();
    // The device answers busy for 3 s after start and OK after that. With timeout_seconds of 3,
    // the poll ends near that boundary.
    device.set_responder([start](const test::RecordedRequest& r) {
      bool busy = std::chrono::steady_clock::now() - start < std::chrono::seconds(3);
      return test::status_reply(r.code(), busy ? protocol::CODE_BUSY : protocol::CODE_OK);
    });
    // Requests already on record are skipped, so the counters cover only this exchange.
    const std::size_t before = device.requests().size();
    link::PollSpec exchange;
    exchange.handle = link::DeviceHandle.load();
    exchange.command = protocol::CommandBlock(protocol::CMD_QUERY_SIZE, 0);
    exchange.timeout_seconds = 3;
    const double cpu0 = thread_cpu_ms();
    const auto wall0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(link::PolledExchange(exchange));
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    // For example, 30 ms of thread CPU over 3000 ms of wall time is 1 % of a core.
    cpu_percent = 100.0 * (thread_cpu_ms() - cpu0) / wall_ms;

    auto requests = device.requests();
    const auto first = requests[before].time_ms;
    for (std::size_t i = before; i < requests.size(); ++i) {
      const double offset = double(requests[i].time_ms - first);
      // Offsets are measured from the first request and rounded to the nearest 100 ms tick. For
      // example, an offset of 1012 ms gives tick 1000 and an error of 12 ms.
      const double tick = std::round(offset / 100.0) * 100.0;
      worst_tick_error = std::max(worst_tick_error, std::abs(offset - tick));
    }
    state.counters["requests"] = double(requests.size() - before);
    link::CloseCurrentReader();
  }
  state.counters["cpu_percent_of_core"] = cpu_percent;
  state.counters["worst_tick_error_ms"] = worst_tick_error;
  link::set_clock(nullptr);
}

void BM_PollBusy3s_Sleeping(benchmark::State& state) { poll_busy_for_3s(state, false); }
void BM_PollBusy3s_Spinning(benchmark::State& state) { poll_busy_for_3s(state, true); }

// UseRealTime, because the thread mostly waits, so CPU time alone would understate each run.
BENCHMARK(BM_PollBusy3s_Sleeping)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PollBusy3s_Spinning)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
