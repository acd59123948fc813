// What the histories per position buy and cost: the spread of one position's
// efficiency estimate over independent stretches of the random streams, and
// the cost per history for N = 1001, 10^4, 10^5 on a subset of the grid (so
// that 10^5 takes seconds; the cost is the same per position everywhere).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"

namespace mc = rpt::montecarlo;

namespace {

// Relative standard deviation (per cent) of detector 1's N-history estimate
// at four positions (near the detector, across the vessel, low, high), over
// 20 replicas drawn from disjoint stretches of both generators.
void BM_Spread(benchmark::State& state) {
  const int histories = static_cast<int>(state.range(0));
  const mc::SimulationParams params = rpt::bench::BenchParams(histories);
  const mc::DetectorSetup& s = params.setup[0];
  const mc::DetectorGeometry g{s.x_cm / 100, s.y_cm / 100, s.z_cm / 100};
  const int positions[] = {7 * 320 + 7 * 40 + 0, 7 * 320 + 7 * 40 + 20, 1 * 320 + 3 * 40 + 10,
                           50 * 320 + 5 * 40 + 30};  // level * 320 + ring * 40 + step
  constexpr int kReplicas = 20;
  double spread[4] = {};
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      double sum = 0, sum2 = 0;
      for (int r = 0; r < kReplicas; ++r) {
        const std::uint64_t skip = static_cast<std::uint64_t>(r) * histories;
        double e = 0;
        mc::FastEfficiencies(g, s.mu_per_m, &rpt::bench::FullGrid()[positions[k]], 1,
                             mc::UniformRand::Advance(2.0, skip), mc::LibraryRand::Advance(1, skip),
                             histories, &e);
        sum += e;
        sum2 += e * e;
      }
      const double mean = sum / kReplicas;
      const double var = (sum2 - kReplicas * mean * mean) / (kReplicas - 1);
      spread[k] = 100 * std::sqrt(std::max(0.0, var)) / mean;
    }
  }
  for (int k = 0; k < 4; ++k) state.counters["spread_pct_" + std::to_string(k + 1)] = spread[k];
}

// Cost of every twelfth position of the grid (1,600 positions x 12 detectors)
// on all cores; the ratio to N = 1001 should be N / 1001.
double cpuAt1001 = 0;
void BM_HistoryCost(benchmark::State& state) {
  const int histories = static_cast<int>(state.range(0));
  std::vector<mc::GridPoint> subset;
  for (std::size_t i = 0; i < rpt::bench::FullGrid().size(); i += 12)
    subset.push_back(rpt::bench::FullGrid()[i]);
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    mc::LibraryRand r;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = rpt::bench::ProcessCpuSeconds();
    benchmark::DoNotOptimize(
        mc::ComputeEfficiencies(rpt::bench::BenchParams(histories), subset, r, {}));
    cpu = rpt::bench::ProcessCpuSeconds() - c0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double total = static_cast<double>(histories) * subset.size() * mc::kDetectorCount;
  if (histories == mc::kHistoryCount) cpuAt1001 = cpu;
  state.counters["cpu_ns_per_history"] = 1e9 * cpu / total;
  state.counters["full_grid_cpu_s"] = cpu * 12;
  if (cpuAt1001 > 0) state.counters["cpu_ratio_to_1001"] = cpu / cpuAt1001;
  state.counters["wall_s"] = seconds;
}

}  // namespace

BENCHMARK(BM_Spread)->Arg(1001)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_HistoryCost)
    ->Arg(1001)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
