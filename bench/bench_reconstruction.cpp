// Map-search reconstruction: samples per second of the fast search, of the
// full in-memory scan and of the literal search that rereads the map file
// for every sample, on the full-size calibration grid; and one online tick
// with the map cached. Every fast result is checked against the full scan
// before timing, so a figure is never reported for a wrong search.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "../tests/reconstruction/synthetic_map.h"
#include "reconstruction/online.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/relative_counts.h"
#include "reconstruction/sim_map.h"

namespace rc = rpt::reconstruction;

namespace {

struct Fixture {
  std::string dir;
  std::string map_path;
  std::string measured_path;
  rc::SimMap map;
  std::vector<rc::Counts12> samples;
  double literal_seconds_per_sample = 0;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / "rpt_bench_reconstruction").string();
    std::filesystem::create_directories(dir);
    const std::string joined = dir + "/MonteCarloSim.txt";
    map_path = dir + "/SimRelativeCounts.txt";
    rc::testing::WriteJoinedFile(joined, rc::testing::CalibrationGrid());
    rc::WriteSimRelativeCounts(joined, map_path);
    map = rc::SimMap::Load(map_path);
    samples = rc::testing::NoisySamples(4096, 11);
    measured_path = dir + "/RealRelativeCounts.txt";
    std::FILE* f = std::fopen(measured_path.c_str(), "w");
    std::fprintf(f,
                 "Time Sampling Time RC-S01 RC-S02 RC-S03 RC-S04 RC-S05 RC-S06 RC-S07 RC-S08 "
                 "RC-S09 RC-S10 RC-S11 RC-S12\n\n");
    for (size_t k = 0; k < samples.size(); ++k) {
      std::fprintf(f, "%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f", 10, ":", 0, ":", 0, ":", 0, 0,
                   ":", 500, samples[k][0]);
      for (int i = 1; i < 12; ++i) std::fprintf(f, " %9.5f", samples[k][i]);
      std::fputs(" \n", f);
    }
    std::fclose(f);
    rc::MapSearcher searcher(map);
    for (const auto& m : samples) {
      if (searcher.Find(m, rc::kOfflineMisfitBound).index !=
          rc::ScanMap(map, m, rc::kOfflineMisfitBound).index) {
        throw std::logic_error("fast search disagrees with the full scan");
      }
    }
    // The literal search, timed once here so the fast figure can carry the ratio.
    const int n = 20;
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < n; ++k) {
      if (rc::LiteralMapSearch(map_path, samples[k], rc::kOfflineMisfitBound).index !=
          rc::ScanMap(map, samples[k], rc::kOfflineMisfitBound).index) {
        throw std::logic_error("literal search disagrees with the full scan");
      }
    }
    literal_seconds_per_sample =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_MapSearchFast(benchmark::State& state) {
  Fixture& f = Data();
  rc::MapSearcher searcher(f.map);
  size_t k = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(searcher.Find(f.samples[k], rc::kOfflineMisfitBound));
    k = (k + 1) % f.samples.size();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Wall-clock ratio to the literal search (rereading the map per sample).
  state.counters["x_literal"] =
      f.literal_seconds_per_sample / (wall / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MapSearchFast);

// The whole offline run with the map method: read the measured file and the
// map, search, write the coordinate file and "Video.txt".
void BM_ReconstructMapRun(benchmark::State& state) {
  Fixture& f = Data();
  rc::ReconstructionJob job;
  job.method = rc::Method::kMap;
  job.measured_path = f.measured_path;
  job.map_path = f.map_path;
  job.coordinate_path = f.dir + "/coordinates.txt";
  job.video_path = f.dir + "/Video.txt";
  long records = 0;
  for (auto _ : state) records += rc::Reconstruct(job).records;
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReconstructMapRun)->Unit(benchmark::kMillisecond);

void BM_MapSearchFullScan(benchmark::State& state) {
  Fixture& f = Data();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rc::ScanMap(f.map, f.samples[k], rc::kOfflineMisfitBound));
    k = (k + 1) % f.samples.size();
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapSearchFullScan);

void BM_MapSearchLiteral(benchmark::State& state) {
  Fixture& f = Data();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        rc::LiteralMapSearch(f.map_path, f.samples[k], rc::kOfflineMisfitBound));
    k = (k + 1) % f.samples.size();
  }
  state.counters["samples/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MapSearchLiteral)->Unit(benchmark::kMillisecond);

void BM_OnlineTickCached(benchmark::State& state) {
  Fixture& f = Data();
  rc::OnlineMapTracker tracker(f.map_path);
  tracker.Refresh();
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker.Track(f.samples[k]));
    k = (k + 1) % f.samples.size();
  }
}
BENCHMARK(BM_OnlineTickCached)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
