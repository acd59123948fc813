#pragma once
// What several benchmarks share: the full calibration grid, a twelve-detector
// setup on three columns of four levels (the same for every benchmark so
// their figures compare), the process's CPU time, and a whole command timed
// beside its earlier way.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "reconstruction/response_model.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define RPT_BENCH_CALLGRIND 1
#endif

namespace rpt::bench {

// The 19,200 grid positions, written and read back through the grid file so
// they are exactly the positions a calibration uses.
inline const std::vector<montecarlo::GridPoint>& FullGrid() {
  static const std::vector<montecarlo::GridPoint> points = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("rpt_bench_grid_" + std::to_string(::getpid()) + ".txt");
    montecarlo::WriteGridFile(path.string());
    auto all = montecarlo::ReadGridFile(path.string(), montecarlo::kGridPointCount);
    std::filesystem::remove(path);
    return all;
  }();
  return points;
}

inline montecarlo::SimulationParams BenchParams(int histories = montecarlo::kHistoryCount) {
  montecarlo::SimulationParams p;
  p.activity_uci = 100;
  p.count_time_s = 1;
  for (int d = 0; d < montecarlo::kDetectorCount; ++d) {
    const double az = (d % 3) * 2.0943951023931953;
    p.setup[d] = montecarlo::DetectorSetup{20 * std::cos(az), 20 * std::sin(az), 5.0 + 7 * (d / 3),
                                           1e-5, 8.6};
  }
  p.histories = histories;
  return p;
}

// CPU seconds used by the whole process so far: on a shared machine the wall
// time of a run depends on the other load, its CPU time much less.
inline double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Positions uniform over the volume of the vessel the calibration grid fills
// (from its first level to its top), drawn by rejection from the enclosing
// box. The generator is open so that a program can draw its counting noise
// from the same stream, which keeps its positions those of every other
// program run with the same seed.
struct VesselPositions {
  VesselPositions(const reconstruction::ResponseModel& model, unsigned long seed)
      : rng(seed),
        z_lo(model.NodeZ(0)),
        z_hi(model.top()),
        r_max(reconstruction::ResponseModel::WallRadius(z_hi)) {}
  std::array<double, 3> Next() {
    std::array<double, 3> p;
    do {
      p[0] = (2 * Uniform() - 1) * r_max;
      p[1] = (2 * Uniform() - 1) * r_max;
      p[2] = z_lo + Uniform() * (z_hi - z_lo);
    } while (std::hypot(p[0], p[1]) > reconstruction::ResponseModel::WallRadius(p[2]));
    return p;
  }
  double Uniform() { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

  std::mt19937_64 rng;
  double z_lo, z_hi, r_max;
};

// The whole command the earlier way and the current way, alternately, in one
// run: on a shared machine the load changes within seconds, so only a ratio
// measured side by side means something. Each iteration runs both once;
// reported are each way's best and median wall time, items per second and
// the ratio (earlier time / current time: above 1 is faster now). With a
// target (items per second the current way must reach), "target_per_s" and
// "of_target" (best rate / target: 1 or more meets it) say how it stands.
// Under `valgrind --tool=callgrind` each run is dumped on its own (the
// dump's trigger names the way: "previous" or "current"), so instruction
// counts of the two compare as well, whatever else the machine runs.
inline void CompareWithPrevious(benchmark::State& state, double items,
                                const std::function<void()>& previous,
                                const std::function<void()>& current, double target_per_s = 0) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> wall_previous, wall_current;
  double cpu_previous = 1e300, cpu_current = 1e300;
  auto timed = [](const std::function<void()>& run, std::vector<double>* wall, double* cpu,
                  const char* way) {
    const double cpu_start = ProcessCpuSeconds();
    const auto start = Clock::now();
#ifdef RPT_BENCH_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    run();
#ifdef RPT_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(way);
#else
    (void)way;
#endif
    wall->push_back(std::chrono::duration<double>(Clock::now() - start).count());
    *cpu = std::min(*cpu, ProcessCpuSeconds() - cpu_start);
  };
  for (auto _ : state) {
    timed(previous, &wall_previous, &cpu_previous, "previous");
    timed(current, &wall_current, &cpu_current, "current");
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  };
  const double best_previous = *std::min_element(wall_previous.begin(), wall_previous.end());
  const double best_current = *std::min_element(wall_current.begin(), wall_current.end());
  // CPU seconds of all threads: the work done, whatever else the machine runs.
  state.counters["previous_cpu_s"] = cpu_previous;
  state.counters["current_cpu_s"] = cpu_current;
  state.counters["previous_s"] = best_previous;
  state.counters["current_s"] = best_current;
  state.counters["current_median_s"] = median(wall_current);
  state.counters["previous_per_s"] = items / best_previous;
  state.counters["current_per_s"] = items / best_current;
  state.counters["ratio"] = best_previous / best_current;
  if (target_per_s > 0) {
    state.counters["target_per_s"] = target_per_s;
    state.counters["of_target"] = items / best_current / target_per_s;
    state.counters["median_of_target"] = items / median(wall_current) / target_per_s;
  }
}

}  // namespace rpt::bench
