// The calibration's cost: one detector and the full twelve-detector run
// (files included), fast path on all cores against the literal sequential
// path measured in the same run. The literal full calibration is estimated
// as twelve times the literal run of one detector (all detectors cost about
// the same; the whole of it would take about a minute).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "util/workspace.h"

#include "bench_support.h"

namespace mc = rpt::montecarlo;

namespace {

struct Workspace {
  std::filesystem::path dir;
  std::vector<mc::GridPoint> points;
  mc::SimulationParams params;
  Workspace() {
    dir = std::filesystem::temp_directory_path() / "rpt_bench_montecarlo";
    std::filesystem::create_directories(dir / "RPT4 MonteCarloSimCounts");
    mc::WriteGridFile((dir / mc::kGridFileName).string());
    points = mc::ReadGridFile((dir / mc::kGridFileName).string(), mc::kGridPointCount);
    params = rpt::bench::BenchParams();
  }
  mc::SimulationFiles Files() const {
    mc::SimulationFiles f;
    f.grid = (dir / mc::kGridFileName).string();
    for (int d = 0; d < mc::kDetectorCount; ++d) {
      f.sim[d] = (dir / mc::SimCountFileName(d + 1)).string();
    }
    f.joined = (dir / "RPT4 MonteCarloSimCounts" / rpt::workspace::kJoinedFileName).string();
    return f;
  }
};

Workspace& Ws() {
  static Workspace ws;
  return ws;
}

double literalPerDetector = 0;     // wall seconds, measured by BM_LiteralOneDetector
double literalCpuPerDetector = 0;  // CPU seconds of the same run

// Efficiencies of detector `d` alone over the full grid.
void RunDetector(int d, const mc::RunControl& control) {
  const mc::SimulationParams& p = Ws().params;
  const mc::DetectorSetup& s = p.setup[d];
  const mc::DetectorGeometry g{s.x_cm / 100, s.y_cm / 100, s.z_cm / 100};
  std::vector<double> eff(Ws().points.size());
  if (control.literal) {
    mc::UniformRand u;
    mc::LibraryRand r;
    for (std::size_t i = 0; i < Ws().points.size(); ++i) {
      const auto& q = Ws().points[i];
      eff[i] = mc::Efficiency(mc::BuildFrame(g.xd, g.yd, g.zd, q.x, q.y, q.z), s.mu_per_m, u, r);
    }
  } else {
    const int threads = control.threads;
    const int n = static_cast<int>(Ws().points.size());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const int first = n * t / threads, last = n * (t + 1) / threads;
        const std::uint64_t skip = static_cast<std::uint64_t>(first) * mc::kHistoryCount;
        mc::FastEfficiencies(g, s.mu_per_m, &Ws().points[first], last - first,
                             mc::UniformRand::Advance(2.0, skip), mc::LibraryRand::Advance(1, skip),
                             &eff[first]);
      });
    }
    for (auto& t : pool) t.join();
  }
  benchmark::DoNotOptimize(eff.data());
}

int Cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

void BM_LiteralOneDetector(benchmark::State& state) {
  mc::RunControl c;
  c.literal = true;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = rpt::bench::ProcessCpuSeconds();
    RunDetector(0, c);
    literalCpuPerDetector = rpt::bench::ProcessCpuSeconds() - c0;
    literalPerDetector =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["literal_full_estimate_s"] = literalPerDetector * mc::kDetectorCount;
  state.counters["cpu_s"] = literalCpuPerDetector;
}

void BM_FastOneDetector(benchmark::State& state) {
  mc::RunControl c;
  c.threads = static_cast<int>(state.range(0));
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = rpt::bench::ProcessCpuSeconds();
    RunDetector(0, c);
    cpu = rpt::bench::ProcessCpuSeconds() - c0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu_s"] = cpu;
  if (literalPerDetector > 0) {
    state.counters["ratio_to_literal"] = literalPerDetector / seconds;
    state.counters["cpu_ratio"] = literalCpuPerDetector / cpu;
  }
  state.SetLabel(mc::KernelIsaName(mc::ActiveKernelIsa()));
}

void BM_FullCalibration(benchmark::State& state) {
  mc::RunControl c;
  c.threads = static_cast<int>(state.range(0));
  const mc::SimulationFiles files = Ws().Files();
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    mc::LibraryRand r;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = rpt::bench::ProcessCpuSeconds();
    mc::RunSimulation(Ws().params, files, r, c);
    cpu = rpt::bench::ProcessCpuSeconds() - c0;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["cpu_s"] = cpu;
  if (literalPerDetector > 0) {
    state.counters["ratio_to_literal"] = literalPerDetector * mc::kDetectorCount / seconds;
    state.counters["cpu_ratio"] = literalCpuPerDetector * mc::kDetectorCount / cpu;
  }
  state.SetLabel(mc::KernelIsaName(mc::ActiveKernelIsa()));
}

}  // namespace

BENCHMARK(BM_LiteralOneDetector)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FastOneDetector)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullCalibration)
    ->Arg(Cores())
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
