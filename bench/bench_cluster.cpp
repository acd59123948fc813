// Ranks x threads on this machine: the full calibration's computation
// (12 detectors x 19,200 positions, N histories) by one process with two
// threads, against two processes with one thread each started by mpirun, the
// single-process run measured in the same benchmark run. The ranks' figure is
// the shared computation itself (broadcast, shares, gather; timed by rank 0
// between two barriers) and, separately, the whole mpirun including start-up.
//
// Run without mpirun; the benchmark starts `mpirun -np K` on itself, and the
// copies it starts (seeing the launcher's environment) run one computation
// and print its seconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cluster/cluster_run.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"

namespace mc = rpt::montecarlo;
namespace cluster = rpt::cluster;

namespace {

std::string selfPath;

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One copy under mpirun: "<histories> <threads>" as arguments.
int RankMain(int histories, int threads) {
  cluster::Session session;
  mc::SimulationParams params;
  std::vector<mc::GridPoint> points;
  std::uint32_t state = 1;
  if (session.rank() == 0) {
    params = rpt::bench::BenchParams(histories);
    points = rpt::bench::FullGrid();
  }
  mc::RunControl control;
  control.threads = threads;
  // The first collective lines the ranks up; the timing starts after it.
  cluster::BroadcastInputs(session, params, points, state);
  const auto t0 = std::chrono::steady_clock::now();
  const auto eff = cluster::ComputeEfficiencies(session, params, points, state, control);
  if (session.rank() == 0) std::printf("compute_s %.6f\n", Seconds(t0));
  return 0;
}

double threadedSeconds = 0;

void BM_OneProcessThreads(benchmark::State& state) {
  const int histories = static_cast<int>(state.range(0));
  const auto points = rpt::bench::FullGrid();
  const mc::SimulationParams params = rpt::bench::BenchParams(histories);
  mc::RunControl control;
  control.threads = 2;
  double seconds = 0;
  for (auto _ : state) {
    mc::LibraryRand r;
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(mc::ComputeEfficiencies(params, points, r, control));
    seconds = Seconds(t0);
  }
  threadedSeconds = seconds;
  state.counters["compute_s"] = seconds;
  state.SetLabel("1 rank x 2 threads");
}

void BM_Ranks(benchmark::State& state) {
  const int histories = static_cast<int>(state.range(0));
  const int ranks = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  if (!cluster::MpiBuilt()) {
    state.SkipWithError("this build has no MPI");
    return;
  }
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
  const std::string command = std::string(RPT_MPIEXEC) + " -np " + std::to_string(ranks) +
                              " --oversubscribe '" + selfPath + "' --rank-run " +
                              std::to_string(histories) + " " + std::to_string(threads);
  double compute = 0, wall = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
      state.SkipWithError("mpirun could not be started");
      return;
    }
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
      std::sscanf(line, "compute_s %lf", &compute);
    const int status = pclose(pipe);
    wall = Seconds(t0);
    if (status != 0 || compute <= 0) {
      state.SkipWithError("the ranks' run failed");
      return;
    }
  }
  state.counters["compute_s"] = compute;
  state.counters["with_startup_s"] = wall;
  if (threadedSeconds > 0) state.counters["ratio_to_1x2"] = compute / threadedSeconds;
  state.SetLabel(std::to_string(ranks) + " ranks x " + std::to_string(threads) + " threads");
}

}  // namespace

BENCHMARK(BM_OneProcessThreads)
    ->Arg(1001)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Ranks)
    ->Args({1001, 2, 1})
    ->Args({1001, 1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--rank-run") {
    return RankMain(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  selfPath = std::filesystem::absolute(argv[0]).string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
