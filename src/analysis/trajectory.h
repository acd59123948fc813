#pragma once
// A whole coordinate file in memory, for pictures and export: positions, the
// time of each record and a velocity per record.
//
// Time: the first record is at 0 s; each later record adds its "Sampling
// Time" interval (seconds + milliseconds / 1000) to its predecessor's time.
// Velocity: the segment sample the analysis forms when the record arrives
// (segments.h), without the panel's velocity limits -- the displacement from
// the previous position to the midpoint over the interval, so exported and
// analysed velocities agree. The first record, and a record whose interval is
// zero or negative, have no velocity (NaN).

#include <functional>
#include <string>
#include <vector>

namespace rpt::analysis {

struct Trajectory {
  std::string path;
  std::vector<double> time;           // s from the first record
  std::vector<double> sampling_time;  // s, the record's interval
  std::vector<double> x, y, z;        // m
  std::vector<double> vx, vy, vz;     // m/s, NaN where no sample was formed
  std::size_t size() const { return x.size(); }
  double Speed(std::size_t k) const;  // NaN where no velocity
};

// Reads the whole file (CoordinateReader: file:line errors on bad records).
// progress, when given, is called now and then with the fraction read.
Trajectory LoadTrajectory(const std::string& path,
                          const std::function<void(double)>& progress = {});

}  // namespace rpt::analysis
