// The virtual reader as the library meets it: one status request through the
// Unix socket (goal: median at most 50 us), and one 255 x 255 x 2 image
// (goal: at most 1 ms). Each iteration is timed on its own so the median and
// the 99th percentile are reported next to Google Benchmark's mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "dactyllink/dactyllink.h"
#include "platform/platform.h"
#include "simulator/server/virtual_reader.h"
#include "temp_dir.h"
#include "protocol/commands.h"

namespace {

using namespace dactyl;

struct Served {
  explicit Served(sim::CardConfig config, bool tcp = false) {
    sim::VirtualReaderOptions options;
    options.folder = readers.path();
    options.card = config;
    options.tcp = tcp;
    reader = std::make_unique<sim::VirtualReader>(options);
    ObtainHandleFromPath(&handle, reader->path().c_str());
  }
  ~Served() { link::platform::close_device(handle); }

  test::TempDir readers;
  std::unique_ptr<sim::VirtualReader> reader;
  DL_HANDLE handle = nullptr;
};

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

template <typename Request>
void timed_loop(benchmark::State& state, Request request) {
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (request() != 1) state.SkipWithError("the request failed");
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  report_percentiles(state, micros);
}

void BM_StatusRoundTrip(benchmark::State& state) {
  Served served(sim::CardConfig{}, state.range(0) == 1);
  const unsigned char query[16] = {0xE0, protocol::CMD_QUERY_SIZE};
  unsigned char reply[8];
  timed_loop(state, [&] { return RecvDataTransactionWithHandle(served.handle, query, reply, 8, 3); });
}
BENCHMARK(BM_StatusRoundTrip)->Arg(0)->ArgName("tcp")->Arg(1);

void BM_ImageTransfer255x255x2(benchmark::State& state) {
  sim::CardConfig config;
  config.width = 255;
  config.height = 255;
  config.bytes_per_pixel = 2;
  Served served(config);
  const unsigned char read[16] = {0xE0, protocol::CMD_GET_BUFFER_IMAGE, 1};
  std::vector<unsigned char> image(config.image_bytes());
  timed_loop(state, [&] {
    return RecvDataTransactionWithHandle(served.handle, read, image.data(), static_cast<std::uint32_t>(image.size()),
                                         10);
  });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_ImageTransfer255x255x2);

// The card model alone, without the socket: what a request costs inside the reader.
void BM_CardModelStatus(benchmark::State& state) {
  sim::CardModel card(sim::CardConfig{});
  const auto request = sim::Request::in(protocol::CommandBlock(protocol::CMD_QUERY_SIZE, 0));
  for (auto _ : state) benchmark::DoNotOptimize(card.handle(request));
}
BENCHMARK(BM_CardModelStatus);

}  // namespace

BENCHMARK_MAIN();
