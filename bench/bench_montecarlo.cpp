// The calibration's cost: one detector and the full twelve-detector run
// (files included), fast path on all cores against the literal sequential
// path measured in the same run. The literal full calibration is estimated
// as twelve times the literal run of one detector (all detectors cost about
// the same; the whole of it would take about a minute). And the full run
// beside the earlier way of writing its files (fprintf-style formatting, the
// counts read back and the joined file built one after another), in one run;
// the station's detector-by-detector run the same way.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench_support.h"
#include "montecarlo/efficiency.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/grid.h"
#include "montecarlo/response.h"
#include "montecarlo/simulation.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/format.h"
#include "util/parallel_for.h"
#include "util/text_table.h"
#include "util/workspace.h"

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

// The cores this process may run on (taskset), so a pinned run starts no
// more threads than it has cores.
int Cores() { return rpt::UsableCores(); }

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

// The earlier file writing of a full run: each file formatted with the
// printf-style formatter (the detectors in parallel), the printed counts
// read back and the joined file formatted on one thread, then written.
void PreviousWriteFiles(const mc::SimulationParams& params, const mc::SimulationFiles& files,
                        const std::vector<mc::GridPoint>& points,
                        const std::vector<std::vector<double>>& eff, int threads) {
  const rpt::CLocaleScope c_locale;
  const double activityBq = mc::kBecquerelPerMicrocurie * params.activity_uci;
  std::array<std::string, mc::kDetectorCount> texts;
  rpt::ParallelOptions options;
  options.threads = threads;
  rpt::ParallelFor(mc::kDetectorCount, options, [&](int d) {
    const rpt::CLocaleScope scope;
    std::string& out = texts[d];
    rpt::AppendFormat(out, mc::kSimCountHeaderFormat, "X", "Y", "Z", "Efficiency", "Counts");
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double counts =
          mc::CountsOf(params.count_time_s, activityBq, params.setup[d].dead_time_s, eff[d][i]);
      rpt::AppendFormat(out, mc::kSimCountRecordFormat, points[i].x, points[i].y, points[i].z,
                        eff[d][i], counts);
    }
  });
  std::vector<double> counts(points.size() * mc::kDetectorCount);
  for (int d = 0; d < mc::kDetectorCount; ++d) {
    rpt::TextTable text = rpt::TextTable::FromText(files.sim[d], texts[d]);
    text.SkipWords(5);
    for (std::size_t i = 0; i < points.size(); ++i) {
      for (int field = 0; field < 4; ++field) text.ReadDouble("count record");
      counts[i * mc::kDetectorCount + d] = text.ReadDouble("count record");
    }
  }
  std::string joined;
  rpt::AppendFormat(joined, "%5s%9s%9s%16s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s\n\n", "X",
                    "Y", "Z", "MC-S01", "MC-S02", "MC-S03", "MC-S04", "MC-S05", "MC-S06", "MC-S07",
                    "MC-S08", "MC-S09", "MC-S10", "MC-S11", "MC-S12");
  for (std::size_t i = 0; i < points.size(); ++i) {
    rpt::AppendFormat(joined, "%+1.5f %+1.5f %+1.5f ", points[i].x, points[i].y, points[i].z);
    for (int d = 0; d < mc::kDetectorCount; ++d) {
      rpt::AppendFormat(joined, "%+12.5f ", counts[i * mc::kDetectorCount + d]);
    }
    joined += '\n';
  }
  std::vector<std::unique_ptr<rpt::AtomicFile>> outputs;
  std::vector<rpt::AtomicFile*> all;
  for (int d = 0; d <= mc::kDetectorCount; ++d) {
    outputs.push_back(
        std::make_unique<rpt::AtomicFile>(d < mc::kDetectorCount ? files.sim[d] : files.joined));
    const std::string& text = d < mc::kDetectorCount ? texts[d] : joined;
    std::fwrite(text.data(), 1, text.size(), outputs.back()->get());
    all.push_back(outputs.back().get());
  }
  rpt::CommitAll(all);
}

// The whole calibration the earlier way and the current way, alternately.
void BM_FullCalibrationAgainstPrevious(benchmark::State& state) {
  mc::RunControl c;
  c.threads = Cores();
  const mc::SimulationFiles files = Ws().Files();
  rpt::bench::CompareWithPrevious(
      state, 1.0,
      [&] {
        mc::LibraryRand r;
        const auto eff = mc::ComputeEfficiencies(Ws().params, Ws().points, r, c);
        PreviousWriteFiles(Ws().params, files, Ws().points, eff, c.threads);
      },
      [&] {
        mc::LibraryRand r;
        mc::RunSimulation(Ws().params, files, r, c);
      },
      1 / 1.2);  // the target: at most 1.2 s on two cores
}

// The file writing alone (efficiencies computed once), both ways.
void BM_CalibrationFilesAgainstPrevious(benchmark::State& state) {
  mc::RunControl c;
  c.threads = Cores();
  const mc::SimulationFiles files = Ws().Files();
  mc::LibraryRand r;
  const auto eff = mc::ComputeEfficiencies(Ws().params, Ws().points, r, c);
  mc::CalibrationRun run(Ws().params, files, 1);
  run.SetEfficiencies(eff);
  rpt::bench::CompareWithPrevious(
      state, 1.0, [&] { PreviousWriteFiles(Ws().params, files, Ws().points, eff, c.threads); },
      [&] { run.WriteFiles(c); });
}

// The station's run, a detector per step: the files written after the last
// detector (the earlier way) against each detector's file written while the
// next is computed.
void BM_StationRunAgainstPrevious(benchmark::State& state) {
  mc::RunControl c;
  c.threads = Cores();
  const mc::SimulationFiles files = Ws().Files();
  rpt::bench::CompareWithPrevious(
      state, 1.0,
      [&] {
        mc::CalibrationRun run(Ws().params, files, 1);
        for (int d = 1; d <= mc::kDetectorCount; ++d) run.ComputeDetector(d, c);
        run.WriteFiles(c);
      },
      [&] {
        mc::CalibrationRun run(Ws().params, files, 1);
        for (int d = 1; d <= mc::kDetectorCount; ++d) run.ComputeDetectorAndFile(d, c);
        run.FinishFiles(c);
      });
}

}  // namespace

BENCHMARK(BM_FullCalibrationAgainstPrevious)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalibrationFilesAgainstPrevious)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationRunAgainstPrevious)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralOneDetector)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_FastOneDetector)->Arg(1)->Arg(Cores())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullCalibration)
    ->Arg(Cores())
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
