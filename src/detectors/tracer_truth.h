#pragma once
// Where the simulated tracer truly was during each sample of a simulated
// acquisition: the position at the middle of the sample's counting interval
// and the position averaged over the interval, for accuracy measurements.
//
// Truth file (plain text):
//   header  "%10s%26s%14s%10s%10s%14s%10s%10s\n\n" with "Time", "Sampling Time",
//           "XMID", "YMID", "ZMID", "XAVG", "YAVG", "ZAVG"
//   record  "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.6f %+9.6f %+9.6f %+13.6f %+9.6f %+9.6f \n"
//           the count record's time stamp, the counting interval (seconds and
//           milliseconds), mid-interval x, y, z and interval-average x, y, z
//           in metres.

#include <functional>
#include <string>
#include <vector>

#include "detectors/rate_model.h"

namespace detectors {

struct TruthRecord {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  double t0 = 0, t1 = 0;  // counting interval, clock seconds
  Vec3 mid, average;
};

// The tracer's position at the interval's middle and its mean over the
// interval (midpoint rule, 1 ms steps or finer).
TruthRecord TruthOf(double t0, double t1);
// The same along another path of clock time.
TruthRecord TruthOf(double t0, double t1, const std::function<Vec3(double)>& path);

// Throws rpt::Error naming the path.
void WriteTruthFile(const std::string& path, const std::vector<TruthRecord>& records);

}  // namespace detectors
