// Synthetic prints and the card's matcher: speed of one impression, one
// extraction and one comparison, and the matcher's accuracy on the synthetic
// set (100 fingers x 8 presses at 160 x 160: presses 0..2 enroll, 3..7 probe).
//
// The accuracy runs take about a minute each; select them with
// --benchmark_filter=Accuracy, or skip them with --benchmark_filter=-Accuracy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "simulator/prints/extractor.h"
#include "simulator/prints/matcher.h"
#include "simulator/prints/print_generator.h"
#include "simulator/prints/picture_edits.h"

namespace {

using namespace dactyl::sim;

// One generator, built on the first call, is shared by all the speed benchmarks.
PrintGenerator& prints() {
  static PrintGenerator generator(8);
  return generator;
}

void BM_MasterPattern(benchmark::State& state) {
  std::uint32_t finger = 5000;
  // Each iteration uses a different finger number, starting at 5000.
  for (auto _ : state) benchmark::DoNotOptimize(build_master_print(finger++));
}
BENCHMARK(BM_MasterPattern)->Unit(benchmark::kMillisecond);

void BM_Impression(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  // Asked once before the loop, so any first-request work for finger 11 happens outside the timed
  // region.
  prints().master(11);
  std::uint32_t press = 0;
  for (auto _ : state) benchmark::DoNotOptimize(prints().impression(11, press++, side, side));
}
BENCHMARK(BM_Impression)->Arg(160)->Arg(255)->Unit(benchmark::kMillisecond);

void BM_Extract(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  std::vector<std::vector<std::uint8_t>> pictures;
  // Eight presses are converted to 8-bit grey once; the loop cycles through them, so only
  // extraction is timed.
  for (std::uint32_t p = 0; p < 8; ++p) pictures.push_back(to_grey8(prints().impression(12, p, side, side)));
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& g = pictures[i++ % pictures.size()];
    benchmark::DoNotOptimize(extract_template(g.data(), side, side));
  }
}
BENCHMARK(BM_Extract)->Arg(160)->Arg(255)->Unit(benchmark::kMillisecond);

void BM_Match(benchmark::State& state) {
  // Genuine and impostor comparisons alternate; both cost about the same.
  std::vector<Template> t;
  for (std::uint32_t f : {13u, 14u}) {
    for (std::uint32_t p = 0; p < 2; ++p) {
      const auto g = to_grey8(prints().impression(f, p, 160, 160));
      t.push_back(extract_template(g.data(), 160, 160));
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // t holds finger 13 presses 0 and 1, then finger 14 presses 0 and 1. The index 1 + i % 3
    // cycles 1, 2, 3, so t[0] meets its own finger's other press, then finger 14's two presses.
    benchmark::DoNotOptimize(match_score(t[0], t[1 + i % 3]));
    ++i;
  }
}
BENCHMARK(BM_Match)->Unit(benchmark::kMicrosecond);

// ---- accuracy ----

constexpr int kFingers = 100;
constexpr int kPresses = 8;
// Presses 0..2 of each finger are enrolled and presses 3..7 are probes, so each finger has 3
// enrolled templates and 5 probes.
constexpr int kEnroll = 3;
constexpr int kSide = 160;

enum class Probe { plain, uploaded };

struct Rates {
  int genuine_lowest = 0;
  int genuine_1st_percentile = 0;
  int impostor_highest = 0;
  int impostor_999th_permille = 0;
  int threshold_at_fmr = 0;  // lowest threshold with FMR <= 0.1 %
  double fnmr_at_fmr = 0;
  double fmr_at_fmr = 0;
  double fnmr_fixed = 0;
  double fmr_fixed = 0;
};

// The vectors are taken by value because they are sorted here; BM_Accuracy moves its own into
// them.
Rates rates(std::vector<int> genuine, std::vector<int> impostor) {
  auto share = [](const std::vector<int>& v, auto pred) {
    return 100.0 * static_cast<double>(std::count_if(v.begin(), v.end(), pred)) / static_cast<double>(v.size());
  };
  Rates r;
  std::sort(genuine.begin(), genuine.end());
  std::sort(impostor.begin(), impostor.end());
  r.genuine_lowest = genuine.front();
  r.genuine_1st_percentile = genuine[genuine.size() / 100];
  r.impostor_highest = impostor.back();
  r.impostor_999th_permille = impostor[impostor.size() * 999 / 1000];
  // FMR never rises as t rises, so the first t at or under 0.1 % is the lowest one. With 49,500
  // impostors, that allows at most 49 scores at or above t. If no t qualifies, the fields stay 0.
  for (int t = 0; t <= 101; ++t) {
    const double fmr = share(impostor, [t](int s) { return s >= t; });
    if (fmr <= 0.1) {
      r.threshold_at_fmr = t;
      r.fmr_at_fmr = fmr;
      r.fnmr_at_fmr = share(genuine, [t](int s) { return s < t; });
      break;
    }
  }
  // Rates at the matcher's own fixed kMatchThreshold, next to those at the threshold found above.
  r.fmr_fixed = share(impostor, [](int s) { return s >= kMatchThreshold; });
  r.fnmr_fixed = share(genuine, [](int s) { return s < kMatchThreshold; });
  return r;
}

void BM_Accuracy(benchmark::State& state) {
  const auto kind = static_cast<Probe>(state.range(0));
  Rates r;
  std::size_t genuine_count = 0;
  std::size_t impostor_count = 0;
  for (auto _ : state) {
    // Enrolled templates and probe templates of every finger.
    std::vector<std::vector<Template>> enrolled(kFingers);
    std::vector<std::vector<Template>> probes(kFingers);
    // A generator of its own, separate from the prints() used by the speed benchmarks.
    PrintGenerator generator(2);
    for (int f = 0; f < kFingers; ++f) {
      // Finger numbers from 100000 keep this set apart from fingers 11–14 and those from 5000 used
      // above.
      const auto finger = static_cast<std::uint32_t>(100000 + f);
      for (int p = 0; p < kPresses; ++p) {
        auto grey = to_grey8(generator.impression(finger, static_cast<std::uint32_t>(p), kSide, kSide));
        // Only probe pictures are altered in uploaded mode; enrolled templates always come from
        // the plain pictures.
        if (p >= kEnroll && kind == Probe::uploaded)
          grey = test::stretched_equalised_inverted(test::with_stuck_pixels(grey, 30, finger * 31u + p));
        Template t = extract_template(grey.data(), kSide, kSide);
        (p < kEnroll ? enrolled[f] : probes[f]).push_back(std::move(t));
      }
    }
    std::vector<int> genuine;
    std::vector<int> impostor;
    for (int f = 0; f < kFingers; ++f) {
      for (const auto& probe : probes[f]) {
        for (int e = 0; e < kFingers; ++e) {
          // Each probe is scored against every finger's three enrolled templates. The score
          // against its own finger counts as genuine, and the other 99 as impostor.
          const int s = best_match_score(probe, enrolled[e]);
          (e == f ? genuine : impostor).push_back(s);
        }
      }
    }
    // The counts are kept outside the loop because the counters and the printout come after it.
    genuine_count = genuine.size();
    impostor_count = impostor.size();
    r = rates(std::move(genuine), std::move(impostor));
  }
  state.counters["genuine"] = static_cast<double>(genuine_count);
  state.counters["impostor"] = static_cast<double>(impostor_count);
  state.counters["thr@FMR0.1%"] = r.threshold_at_fmr;
  state.counters["FNMR%@FMR0.1%"] = r.fnmr_at_fmr;
  state.counters["FMR%@thr"] = r.fmr_at_fmr;
  state.counters["FNMR%@fixed"] = r.fnmr_fixed;
  state.counters["FMR%@fixed"] = r.fmr_fixed;
  // Prints the counter values plus the raw score extremes and percentiles, which are not reported
  // as counters.
  std::printf(
      "%s probes: %zu genuine, %zu impostor comparisons\n"
      "  genuine scores: lowest %d, 1st percentile %d; impostor scores: 99.9th percentile %d, highest %d\n"
      "  threshold %d for FMR <= 0.1 %%: FMR %.3f %%, FNMR %.2f %%\n"
      "  fixed threshold %d: FMR %.3f %%, FNMR %.2f %%\n",
      kind == Probe::plain ? "plain" : "uploaded (stuck pixels, stretched, equalised, inverted)", genuine_count,
      impostor_count, r.genuine_lowest, r.genuine_1st_percentile, r.impostor_999th_permille, r.impostor_highest,
      r.threshold_at_fmr, r.fmr_at_fmr, r.fnmr_at_fmr, kMatchThreshold, r.fmr_fixed, r.fnmr_fixed);
}
BENCHMARK(BM_Accuracy)
    ->Arg(static_cast<int>(Probe::plain))
    ->Arg(static_cast<int>(Probe::uploaded))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
