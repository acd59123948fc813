/*
 * Loads a coordinate file into parallel arrays, one entry per record. Each record is pushed to
 * every array in the same pass, so one index addresses its time, position and velocity.
 */
#include "analysis/trajectory.h"

#include <cmath>
#include <limits>

#include "analysis/coordinate_reader.h"
#include "analysis/segments.h"

namespace rpt::analysis {

double Trajectory::Speed(std::size_t k) const {
  return std::sqrt(vx[k] * vx[k] + vy[k] * vy[k] + vz[k] * vz[k]);
}

Trajectory LoadTrajectory(const std::string& path, const std::function<void(double)>& progress) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  Trajectory t;
  t.path = path;
  CoordinateReader reader(path);
  reader.SkipHeader();
  SegmentFormer former(-kInf, kInf);  // no limits: the velocities as measured
  CoordinateRecord r;
  SegmentSample s;
  double now = 0;
  while (reader.Next(&r)) {
    const double dt = r.interval_s + r.interval_ms / 1000;
    // Tested before x grows, so only the first record's interval is left out of the clock.
    if (!t.x.empty()) now += dt;
    t.time.push_back(now);
    t.sampling_time.push_back(dt);
    t.x.push_back(r.x);
    t.y.push_back(r.y);
    t.z.push_back(r.z);
    const bool formed = former.Add(r, &s);
    // NaN keeps the arrays equally long when no sample was formed.
    t.vx.push_back(formed ? s.vx : kNaN);
    t.vy.push_back(formed ? s.vy : kNaN);
    t.vz.push_back(formed ? s.vz : kNaN);
    // The mask reports once per 65536 records.
    if (progress && (t.x.size() & 0xffff) == 0) progress(reader.Fraction());
  }
  return t;
}

}  // namespace rpt::analysis
