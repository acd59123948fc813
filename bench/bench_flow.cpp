// Flow statistics throughput on a generated trajectory of a million records,
// 0.1 s apart. Target: `rpt flow` on 1,000,000 records in at most 2 s on two
// cores (run pinned: `taskset -c A,B bench_flow`).
//
//  - BM_Command/<source>: the whole command, the `rpt` executable started as
//    an operator starts it (process start, reading the coordinate file and
//    its companions, both grids, the Lagrangian statistics, the five files
//    and the provenance sidecar committed together), with the velocity and
//    uncertainty companions beside the input (the trajectory fit's output,
//    "velocity": three files read, each sample spread over the cells by its
//    position deviation) or the uncertainty companion only ("differenced").
//    Reported: the best wall time and the CPU time of the child.
//  - the stages: where that time goes, in this process: each reader on
//    its own, the whole input, the statistics, the files.
// Run: bench_flow [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/coordinate_reader.h"
#include "export/vtk_xml.h"
#include "flow/flow_fields.h"
#include "flow/flow_input.h"
#include "reconstruction/accuracy.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/velocity_file.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000000;

void WriteTime(std::FILE* f, int k) {
  const long ms = 100L * k;
  std::fprintf(f, "%2ld %s %2ld %s %2ld %s %3ld %8d %s %3d ", (ms / 3600000) % 24, ":",
               (ms / 60000) % 60, ":", (ms / 1000) % 60, ":", ms % 1000, 0, ":", k == 0 ? 0 : 100);
}

// Two runs of the same path: "velocity/" with both companions, "differenced/"
// with the uncertainty companion only.
struct Workspace {
  fs::path dir;
  Workspace() {
    dir = fs::temp_directory_path() / ("rpt_bench_flow_" + std::to_string(::getpid()));
    for (const char* sub : {"velocity", "differenced"}) fs::create_directories(dir / sub / "flow");
    std::FILE* f = std::fopen(Input("velocity").c_str(), "w");
    std::FILE* u = std::fopen((dir / "velocity" / "trajectory_Uncertainty.txt").c_str(), "w");
    std::FILE* v = std::fopen((dir / "velocity" / "trajectory_Velocity.txt").c_str(), "w");
    std::fprintf(f, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
    std::fprintf(u, "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n", "Time", "Sampling Time", "SX", "SY",
                 "SZ", "RXY", "RXZ", "RYZ", "Flag");
    rpt::reconstruction::WriteVelocityHeader(v);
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
      WriteTime(v, k);
      const double vel[3] = {-r * std::sin(t), r * std::cos(t), 0.0068 * std::cos(0.031 * t)};
      const double sigma[3] = {0.004, 0.004, 0.005};
      rpt::reconstruction::WriteVelocityValues(v, vel, sigma, false);
    }
    std::fclose(f);
    std::fclose(u);
    std::fclose(v);
    for (const char* name : {"trajectory.txt", "trajectory_Uncertainty.txt"})
      fs::copy_file(dir / "velocity" / name, dir / "differenced" / name);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Input(const char* run) const { return (dir / run / "trajectory.txt").string(); }
  std::string Output(const char* run) const { return (dir / run / "flow").string(); }
};

Workspace& Space() {
  static Workspace w;
  return w;
}

// Runs `rpt flow` once; the child's CPU seconds in *cpu.
void RunCommand(const std::string& input, const std::string& output, double* cpu) {
  const std::string program = RPT_EXECUTABLE;
  std::vector<std::string> args = {program, "flow", "--input", input, "--output", output};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(program + " flow failed on " + input);
  *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void BM_Command(benchmark::State& state, const char* run) {
  Workspace& w = Space();
  double best = 1e300, best_cpu = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    double cpu = 0;
    RunCommand(w.Input(run), w.Output(run), &cpu);
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    best_cpu = std::min(best_cpu, cpu);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["best_s"] = best;
  state.counters["child_cpu_s"] = best_cpu;
}
BENCHMARK_CAPTURE(BM_Command, velocity, "velocity")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_Command, differenced, "differenced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_ReadCoordinates(benchmark::State& state) {
  Workspace& w = Space();
  for (auto _ : state) {
    rpt::analysis::CoordinateReader reader(w.Input("velocity"));
    reader.SkipHeader();
    rpt::analysis::CoordinateRecord r;
    double sum = 0;
    while (reader.Next(&r)) sum += r.x;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadCoordinates)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadUncertainty(benchmark::State& state) {
  Workspace& w = Space();
  const std::string path = rpt::reconstruction::UncertaintyFileName(w.Input("velocity"));
  for (auto _ : state) benchmark::DoNotOptimize(rpt::reconstruction::ReadUncertaintyFile(path));
}
BENCHMARK(BM_ReadUncertainty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadVelocity(benchmark::State& state) {
  Workspace& w = Space();
  const std::string path = rpt::reconstruction::VelocityFileName(w.Input("velocity"));
  for (auto _ : state) benchmark::DoNotOptimize(rpt::reconstruction::ReadVelocityFile(path));
}
BENCHMARK(BM_ReadVelocity)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadInput(benchmark::State& state, const char* run) {
  Workspace& w = Space();
  for (auto _ : state) benchmark::DoNotOptimize(rpt::flow::LoadFlowInput(w.Input(run)));
}
BENCHMARK_CAPTURE(BM_LoadInput, velocity, "velocity")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadInput, differenced, "differenced")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The engine alone, the files already in memory.
void BM_Statistics(benchmark::State& state) {
  Workspace& w = Space();
  const rpt::flow::FlowInput in = rpt::flow::LoadFlowInput(w.Input("velocity"));
  for (auto _ : state) {
    benchmark::DoNotOptimize(rpt::flow::ComputeFlow(in, rpt::flow::FlowOptions{}));
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFiles(benchmark::State& state) {
  Workspace& w = Space();
  const rpt::flow::FlowInput in = rpt::flow::LoadFlowInput(w.Input("velocity"));
  const rpt::flow::FlowResult r = rpt::flow::ComputeFlow(in, rpt::flow::FlowOptions{});
  for (auto _ : state) {
    benchmark::DoNotOptimize(rpt::vtkxml::WriteFlowFolder(r, w.Output("velocity")));
  }
}
BENCHMARK(BM_WriteFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
