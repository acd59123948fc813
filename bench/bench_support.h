#pragma once
// What several benchmarks share: the full calibration grid, a twelve-detector
// setup on three columns of four levels (the same for every benchmark so
// their figures compare), and the process's CPU time.

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"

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
    p.setup[d] = montecarlo::DetectorSetup{20 * std::cos(az), 20 * std::sin(az),
                                           5.0 + 7 * (d / 3), 1e-5, 8.6};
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

}  // namespace rpt::bench
