// Speed of the defect repair and the display conversion on a full 255 × 255 sensor, against
// the plain reference versions. Run with --benchmark_repetitions=N to get medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "devicelink/imaging/reference_image_processing.h"
#include "imaging/defect_map.h"
#include "imaging/defect_repair.h"
#include "imaging/display_conversion.h"
#include "imaging/image_geometry.h"

namespace {

using dactyl::link::DefectMap;
using dactyl::link::DefectPixel;
using dactyl::link::ImageGeometry;
using Bytes = std::vector<std::uint8_t>;

// At 255 × 255 the sensor has 65,025 pixels, so a 16-bit image is 130,050 bytes and the display
// output is 65,025 bytes.
constexpr int kSide = 255;
// SensorBase first places 2000 * 4 / 5 = 1600 scattered defects, then adds runs until exactly 2000
// distinct pixels are chosen.
constexpr std::size_t kDefects = 2000;

// A finger pressed slightly off centre: ridges of about 8 px period with a slow curl, brighter
// in the middle, on a dim noisy background.
Bytes FingerprintImage() {
  // The fixed seed gives every run and every variant the same picture, so their timings compare
  // like for like.
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 120.0);
  Bytes image(static_cast<std::size_t>(kSide) * kSide * 2);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // The finger is an ellipse centred at (120, 135) with half-axes 95 across and 115 down. For
      // example, pixel (215, 135) gives dx = 1, dy = 0 and r2 = 1, exactly on its rim.
      const double dx = (x - 120.0) / 95.0;
      const double dy = (y - 135.0) / 115.0;
      const double r2 = dx * dx + dy * dy;
      double v = 900.0 + noise(rng);
      if (r2 <= 1.0) {
        const double curl = std::atan2(dy, dx) * 3.0 + std::sqrt(r2) * 40.0;
        const double ridge = std::sin(x * 0.55 + y * 0.35 + curl);
        // Brightness falls from 9500 at the centre (r2 = 0) to 6000 at the rim, and the ridge term
        // adds or takes up to 2500.
        v = 6000.0 + 3500.0 * (1.0 - r2) + 2500.0 * ridge + noise(rng);
      }
      // The value is clamped before the cast because converting an out-of-range double to uint16
      // is undefined.
      const auto p = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
      const std::size_t i = static_cast<std::size_t>(y) * kSide + x;
      // Samples are stored little-endian: the low byte first, then the high byte.
      image[2 * i] = static_cast<std::uint8_t>(p & 0xFF);
      image[2 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    }
  }
  return image;
}

// A base image with 2,000 defects: most scattered, a fifth in short horizontal runs as a
// damaged sensor row has.
Bytes SensorBase(const ImageGeometry& geometry) {
  std::mt19937 rng(17);
  // The range 2..252 keeps every defect at least two pixels in from each border.
  std::uniform_int_distribution<int> inner(2, kSide - 3);
  std::set<std::pair<int, int>> chosen;
  while (chosen.size() < kDefects * 4 / 5) chosen.insert({inner(rng), inner(rng)});
  while (chosen.size() < kDefects) {
    const int row = inner(rng);
    const int column = inner(rng);
    // Each run covers up to six columns to the right. It stops at column 252, or as soon as the
    // set holds kDefects. Positions already chosen add nothing, so the total is exactly 2000.
    for (int c = column; c < std::min(column + 6, kSide - 2) && chosen.size() < kDefects; ++c) chosen.insert({row, c});
  }
  Bytes base(geometry.image_bytes());
  // Every pixel is set to 100 first, and then the chosen defects are overwritten with 0.
  for (std::size_t i = 0; i < geometry.pixel_count(); ++i)
    dactyl::link::write_pixel(base, geometry.bytes_per_pixel, i, 100);
  for (const auto& [row, column] : chosen) {
    dactyl::link::write_pixel(base, geometry.bytes_per_pixel, static_cast<std::size_t>(row) * kSide + column, 0);
  }
  return base;
}

DefectMap SensorDefects(const ImageGeometry& geometry) {
  return *DefectMap::from_base_image(geometry, SensorBase(geometry));
}

void BM_Convert16To8(benchmark::State& state) {
  const Bytes input = FingerprintImage();
  Bytes output(static_cast<std::size_t>(kSide) * kSide);
  // Convert16To8 writes into the preallocated output. DoNotOptimize and ClobberMemory keep those
  // writes from being dropped as unused.
  for (auto _ : state) {
    dactyl::link::Convert16To8(input, output, kSide, kSide);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert16To8)->Unit(benchmark::kMicrosecond);

// Same work as BM_Convert16To8, but a new converter is built every iteration, so its set-up cost
// is timed too.
void BM_Convert16To8FreshConverter(benchmark::State& state) {
  const Bytes input = FingerprintImage();
  Bytes output(static_cast<std::size_t>(kSide) * kSide);
  for (auto _ : state) {
    dactyl::link::DisplayConverter converter;  // allocates its buffers every call
    converter.convert(input, output, kSide, kSide);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert16To8FreshConverter)->Unit(benchmark::kMicrosecond);

void BM_Convert16To8Reference(benchmark::State& state) {
  const Bytes input = FingerprintImage();
  for (auto _ : state) {
    // The reference returns a new vector each iteration, so its timing includes that allocation.
    Bytes output = dactyl::link::reference::Convert16To8(input, kSide, kSide);
    benchmark::DoNotOptimize(output.data());
  }
}
BENCHMARK(BM_Convert16To8Reference)->Unit(benchmark::kMicrosecond);

void BM_RepairDefects(benchmark::State& state) {
  const ImageGeometry geometry{kSide, kSide, static_cast<int>(state.range(0))};
  const DefectMap map = SensorDefects(geometry);
  // The same 0x55-filled buffer is passed on every iteration.
  Bytes image(geometry.image_bytes(), 0x55);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dactyl::link::repair_defects(map, geometry, image));
    benchmark::ClobberMemory();
  }
  state.counters["defects"] = static_cast<double>(map.defects().size());
}
BENCHMARK(BM_RepairDefects)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_RepairDefectsReference(benchmark::State& state) {
  const ImageGeometry geometry{kSide, kSide, static_cast<int>(state.range(0))};
  const DefectMap map = SensorDefects(geometry);
  Bytes image(geometry.image_bytes(), 0x55);
  for (auto _ : state) {
    // The reference is given the defect list itself, not the map.
    benchmark::DoNotOptimize(dactyl::link::reference::CorrectDefects(map.defects(), geometry, image));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RepairDefectsReference)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_BuildDefectMap(benchmark::State& state) {
  const ImageGeometry geometry{kSide, kSide, 2};
  const Bytes base = SensorBase(geometry);
  for (auto _ : state) {
    // Only the map construction is timed; the base image is generated once, before the loop.
    auto map = DefectMap::from_base_image(geometry, base);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_BuildDefectMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
