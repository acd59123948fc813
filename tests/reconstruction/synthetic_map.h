#pragma once
// A calibration map and noisy samples from a plain inverse-square response of
// the station's twelve detectors, for tests and benchmarks of the map search.
// Header only, so the benchmarks can share it.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reconstruction/carpt.h"
#include "reconstruction/sim_map.h"

namespace rpt::reconstruction::testing {

struct GridPoint {
  double x, y, z;
};

// The calibration grid's shape: 60 levels of 8 rings of 40 azimuths inside
// the cone (levels every 5 mm, wall radius 0.0575 + 0.344327 z).
inline std::vector<GridPoint> CalibrationGrid(int levels = 60) {
  std::vector<GridPoint> grid;
  double theta = 0;
  for (int l = 1; l <= levels; ++l) {
    const double z = 0.005 * l;
    const double wall = z * 0.344327 + 0.0575;
    for (int ring = 1; ring <= 8; ++ring) {
      const double r = wall * 0.125 * ring;
      for (int a = 0; a < 40; ++a) {
        theta += 0.1570795;
        grid.push_back({r * std::cos(theta), r * std::sin(theta), z});
      }
    }
  }
  return grid;
}

// Expected counts of the twelve detectors for a tracer at p (metres).
inline Counts12 ExpectedCounts(const GridPoint& p, double scale) {
  const CarptSetup setup = DefaultCarptSetup();
  Counts12 c;
  for (int i = 0; i < 12; ++i) {
    const CarptDetector& d = setup.detectors[i];
    const double dx = p.x - d.x_cm / 100, dy = p.y - d.y_cm / 100, dz = p.z - d.z_cm / 100;
    c[i] = scale / (dx * dx + dy * dy + dz * dz);
  }
  return c;
}

// The joined simulated-count file of that response over the grid.
inline void WriteJoinedFile(const std::string& path, const std::vector<GridPoint>& grid) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%5s%9s%9s%16s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s%13s\n\n", "X", "Y", "Z",
               "MC-S01", "MC-S02", "MC-S03", "MC-S04", "MC-S05", "MC-S06", "MC-S07", "MC-S08",
               "MC-S09", "MC-S10", "MC-S11", "MC-S12");
  for (const GridPoint& p : grid) {
    const Counts12 c = ExpectedCounts(p, 10.0);
    std::fprintf(f, "%+1.5f %+1.5f %+1.5f", p.x, p.y, p.z);
    for (double v : c) std::fprintf(f, " %+12.5f", v);
    std::fputs(" \n", f);
  }
  std::fclose(f);
}

// Measured relative counts of a tracer wandering through the vessel: Poisson
// counts around the inverse-square expectation, raised to 1 like the
// relative-count conversion does, divided by their sum.
inline std::vector<Counts12> NoisySamples(int count, unsigned seed, double total = 20000) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Counts12> samples;
  GridPoint p{0.0, 0.0, 0.15};
  for (int k = 0; k < count; ++k) {
    // A slow random walk, so consecutive samples are close, as in a run.
    p.z = std::clamp(p.z + (u(gen) - 0.5) * 0.01, 0.01, 0.29);
    const double wall = p.z * 0.344327 + 0.0575;
    p.x += (u(gen) - 0.5) * 0.01;
    p.y += (u(gen) - 0.5) * 0.01;
    const double r = std::hypot(p.x, p.y);
    if (r > 0.9 * wall) {
      p.x *= 0.9 * wall / r;
      p.y *= 0.9 * wall / r;
    }
    Counts12 c = ExpectedCounts(p, 1.0);
    double sum = 0;
    for (double v : c) sum += v;
    Counts12 m;
    double msum = 0;
    for (int i = 0; i < 12; ++i) {
      std::poisson_distribution<int> poisson(total * c[i] / sum);
      double n = poisson(gen);
      m[i] = n <= 1.0 ? 1.0 : n;
      msum += m[i];
    }
    for (double& v : m) v /= msum;
    samples.push_back(m);
  }
  return samples;
}

}  // namespace rpt::reconstruction::testing
