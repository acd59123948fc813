#pragma once
// Synthetic trajectories for the flow tests: in memory, and as the files
// reconstruction writes (coordinate file and companions).

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "flow/flow_input.h"

namespace flow_test {

struct Point {
  double x, y, z;     // m
  double vx, vy, vz;  // m/s
};

// Records every dt seconds from 0; velocities as given (the companion's role).
inline rpt::flow::FlowInput WithVelocities(int n, double dt,
                                           const std::function<Point(double)>& path) {
  rpt::flow::FlowInput in;
  in.source = rpt::flow::VelocitySource::kCompanion;
  in.noise_known = true;
  for (int i = 0; i < n; ++i) {
    const Point p = path(i * dt);
    in.t.push_back(i * dt);
    in.x.push_back(p.x);
    in.y.push_back(p.y);
    in.z.push_back(p.z);
    in.vx.push_back(p.vx);
    in.vy.push_back(p.vy);
    in.vz.push_back(p.vz);
  }
  in.has_position.assign(n, 1);
  in.noise_x.assign(n, 0.0);
  in.noise_y.assign(n, 0.0);
  in.noise_z.assign(n, 0.0);
  return in;
}

// The time fields of record i at dt_ms milliseconds per record.
inline void WriteTime(std::FILE* f, int i, int dt_ms) {
  const long ms = static_cast<long>(i) * dt_ms;
  const int step_s = i == 0 ? 0 : dt_ms / 1000, step_ms = i == 0 ? 0 : dt_ms % 1000;
  std::fprintf(f, "%2ld %s %2ld %s %2ld %s %3ld %8d %s %3d ", ms / 3600000, ":", ms / 60000 % 60,
               ":", ms / 1000 % 60, ":", ms % 1000, step_s, ":", step_ms);
}

inline void WriteCoordinates(const std::string& path, const std::vector<Point>& points, int dt_ms) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y", "Z");
  for (std::size_t i = 0; i < points.size(); ++i) {
    WriteTime(f, static_cast<int>(i), dt_ms);
    std::fprintf(f, "%+18.5f %+9.5f %+9.5f \n", points[i].x, points[i].y, points[i].z);
  }
  std::fclose(f);
}

}  // namespace flow_test
