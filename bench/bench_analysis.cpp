// Trajectory analysis throughput: coordinate records per second through the
// whole run (both passes, all eleven files) on a generated trajectory of a
// million records: the run as the station does it (read once, parsed in
// pieces in parallel, direct bin lookup), beside the earlier two-pass read
// with its helper thread in the same run (ratio), the two-pass read on one
// thread, and the literal path (every bin scanned, one thread).
// Run: bench_analysis [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/analysis_run.h"
#include "analysis/bins.h"
#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using namespace rpt::analysis;

constexpr int kRecords = 1000000;

struct Workspace {
  fs::path dir, input, results;
  Workspace() {
    dir = fs::temp_directory_path() / ("rpt_bench_analysis_" + std::to_string(::getpid()));
    results = dir / "RPT3 Results";
    input = dir / "trajectory.txt";
    fs::create_directories(results);
    std::FILE* f = std::fopen(input.c_str(), "w");
    std::fprintf(f, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
    // A tracer wandering through the vessel: a slow helix with a fast wobble.
    for (int k = 0; k < kRecords; ++k) {
      const double t = k * 0.01;
      const double r = 0.05 + 0.04 * std::sin(0.013 * t);
      const double x = r * std::cos(t) + 0.002 * std::sin(7.1 * t);
      const double y = r * std::sin(t) + 0.002 * std::cos(5.3 * t);
      const double z = 0.33 + 0.22 * std::sin(0.0031 * t) + 0.003 * std::sin(3.7 * t);
      const int ms = k * 10;
      std::fprintf(f, "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n",
                   (ms / 3600000) % 24, ":", (ms / 60000) % 60, ":", (ms / 1000) % 60, ":",
                   ms % 1000, 0, ":", 10, x, y, z);
    }
    std::fclose(f);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Workspace& Space() {
  static Workspace w;
  return w;
}

AnalysisParams Params() {
  AnalysisParams p;
  p.vel_min = -0.5, p.vel_max = 0.5, p.min_count = 5;
  p.x_min = -0.01, p.x_max = 0.01, p.y_min = -0.01, p.y_max = 0.01;
  p.z_min = 0.3, p.z_max = 0.35;
  return p;
}

void BM_AnalysisRun(benchmark::State& state, BinLookup lookup, bool two_passes, bool read_ahead) {
  Workspace& w = Space();
  AnalysisOptions o;
  o.lookup = lookup;
  o.two_passes = two_passes;
  o.read_ahead = read_ahead;
  long records = 0;
  for (auto _ : state) {
    records = RunAnalysis(w.input.string(), w.results.string(), Params(), o).records;
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK_CAPTURE(BM_AnalysisRun, direct_lookup, BinLookup::kDirect, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AnalysisRun, two_passes_read_ahead, BinLookup::kDirect, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_AnalysisRun, two_passes_one_thread, BinLookup::kDirect, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The literal path: every bin scanned, one thread.
BENCHMARK_CAPTURE(BM_AnalysisRun, scan_lookup_one_thread, BinLookup::kScan, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The earlier two-pass read (helper thread) and the current read-once run,
// alternately in one run; "ratio" is the earlier time over the current one.
void BM_AnalysisAgainstTwoPasses(benchmark::State& state) {
  Workspace& w = Space();
  AnalysisOptions previous;
  previous.two_passes = true;
  const AnalysisOptions current;
  rpt::bench::CompareWithPrevious(
      state, kRecords,
      [&] { RunAnalysis(w.input.string(), w.results.string(), Params(), previous); },
      [&] { RunAnalysis(w.input.string(), w.results.string(), Params(), current); }, 5e6);
}
// Target on two cores (taskset -c X,Y): 5,000,000 records/s ("of_target").
BENCHMARK(BM_AnalysisAgainstTwoPasses)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same with slabs and layer that take every sample, so that every grid
// gets every sample (the threads' shares then differ from the narrow slabs).
void BM_AnalysisAgainstTwoPassesWideSlabs(benchmark::State& state) {
  Workspace& w = Space();
  AnalysisParams wide = Params();
  wide.x_min = -0.2, wide.x_max = 0.2, wide.y_min = -0.2, wide.y_max = 0.2;
  wide.z_min = 0.0, wide.z_max = 1.0;
  AnalysisOptions previous;
  previous.two_passes = true;
  const AnalysisOptions current;
  rpt::bench::CompareWithPrevious(
      state, kRecords, [&] { RunAnalysis(w.input.string(), w.results.string(), wide, previous); },
      [&] { RunAnalysis(w.input.string(), w.results.string(), wide, current); }, 5e6);
}
BENCHMARK(BM_AnalysisAgainstTwoPassesWideSlabs)->Unit(benchmark::kMillisecond)->Iterations(5);

// The lookup alone, per coordinate.
void BM_BinLookup(benchmark::State& state, BinLookup lookup) {
  double c = -0.1;
  for (auto _ : state) {
    BinHits h = lookup == BinLookup::kDirect ? FindBins(Axis::kHeight, c + 0.3)
                                             : ScanBins(Axis::kHeight, c + 0.3);
    benchmark::DoNotOptimize(h);
    c += 0.000731;
    if (c > 0.4) c -= 0.5;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_BinLookup, direct, BinLookup::kDirect);
BENCHMARK_CAPTURE(BM_BinLookup, scan, BinLookup::kScan);

}  // namespace

BENCHMARK_MAIN();
