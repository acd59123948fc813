// Flow statistics throughput: `rpt flow`'s whole run (read the coordinate
// file and its uncertainty companion, difference the positions, both grids,
// the Lagrangian statistics, five files committed together) on a generated
// trajectory of a million records, 0.1 s apart. Target: at most 2 s.
// Run: bench_flow [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "export/vtk_xml.h"
#include "flow/flow_fields.h"
#include "flow/flow_input.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000000;

void WriteTime(std::FILE* f, int k) {
  const long ms = 100L * k;
  std::fprintf(f, "%2ld %s %2ld %s %2ld %s %3ld %8d %s %3d ", (ms / 3600000) % 24, ":",
               (ms / 60000) % 60, ":", (ms / 1000) % 60, ":", ms % 1000, 0, ":", k == 0 ? 0 : 100);
}

struct Workspace {
  fs::path dir, input, output;
  Workspace() {
    dir = fs::temp_directory_path() / ("rpt_bench_flow_" + std::to_string(::getpid()));
    input = dir / "trajectory.txt";
    output = dir / "flow";
    fs::create_directories(output);
    std::FILE* f = std::fopen(input.c_str(), "w");
    std::FILE* u = std::fopen((dir / "trajectory_Uncertainty.txt").c_str(), "w");
    std::fprintf(f, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
    std::fprintf(u, "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n", "Time", "Sampling Time", "SX", "SY",
                 "SZ", "RXY", "RXZ", "RYZ", "Flag");
    // A tracer wandering through the vessel: a slow helix with a wobble.
    for (int k = 0; k < kRecords; ++k) {
      const double t = k * 0.1;
      const double r = 0.05 + 0.04 * std::sin(0.013 * t);
      const double x = r * std::cos(t) + 0.002 * std::sin(7.1 * t);
      const double y = r * std::sin(t) + 0.002 * std::cos(5.3 * t);
      const double z = 0.33 + 0.22 * std::sin(0.031 * t) + 0.003 * std::sin(3.7 * t);
      WriteTime(f, k);
      std::fprintf(f, "%+18.5f %+9.5f %+9.5f \n", x, y, z);
      WriteTime(u, k);
      std::fprintf(u, "%14.6f %9.6f %9.6f %+9.5f %+9.5f %+9.5f %5d \n", 0.003, 0.003, 0.004, 0.0,
                   0.0, 0.0, 0);
    }
    std::fclose(f);
    std::fclose(u);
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

void BM_FlowRun(benchmark::State& state) {
  Workspace& w = Space();
  for (auto _ : state) {
    const rpt::flow::FlowInput in = rpt::flow::LoadFlowInput(w.input.string());
    const rpt::flow::FlowResult r = rpt::flow::ComputeFlow(in, rpt::flow::FlowOptions{});
    benchmark::DoNotOptimize(rpt::vtkxml::WriteFlowFolder(r, w.output.string()));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["s_per_run"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlowRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine alone, the files already in memory.
void BM_FlowStatistics(benchmark::State& state) {
  Workspace& w = Space();
  const rpt::flow::FlowInput in = rpt::flow::LoadFlowInput(w.input.string());
  for (auto _ : state) {
    benchmark::DoNotOptimize(rpt::flow::ComputeFlow(in, rpt::flow::FlowOptions{}));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FlowStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
