/*
 * Works out where a tracer was during a counting interval, at its middle and on average, and
 * writes such records as fixed-width text. The path comes in as a function of time, so different
 * motions share one calculation. TruthOf leaves the clock fields at 0; the caller sets them before
 * writing.
 */
#include "detectors/tracer_truth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "util/atomic_file.h"
#include "util/c_locale.h"

namespace detectors {

TruthRecord TruthOf(double t0, double t1) { return TruthOf(t0, t1, TracerPosition); }

TruthRecord TruthOf(double t0, double t1, const std::function<Vec3(double)>& path) {
  TruthRecord r;
  r.t0 = t0;
  r.t1 = t1;
  r.mid = path(0.5 * (t0 + t1));
  // 0.0105 s gives 11 steps; the max keeps one step for an empty interval, so steps can divide.
  const int steps = std::max(1, static_cast<int>(std::ceil((t1 - t0) / 0.001)));
  const double h = (t1 - t0) / steps;
  Vec3 sum;
  for (int i = 0; i < steps; ++i) {
    const Vec3 p = path(t0 + (i + 0.5) * h);
    sum.x += p.x;
    sum.y += p.y;
    sum.z += p.z;
  }
  r.average = Vec3{sum.x / steps, sum.y / steps, sum.z / steps};
  return r;
}

void WriteTruthFile(const std::string& path, const std::vector<TruthRecord>& records) {
  const rpt::CLocaleScope c_locale;
  rpt::AtomicFile out(path);
  std::FILE* f = out.get();
  std::fprintf(f, "%10s%26s%14s%10s%10s%14s%10s%10s\n\n", "Time", "Sampling Time", "XMID", "YMID",
               "ZMID", "XAVG", "YAVG", "ZAVG");
  for (const TruthRecord& r : records) {
    // Rounded before the split, so 1.9996 s prints as 2 and 0.
    const long ms = std::lround((r.t1 - r.t0) * 1000.0);
    std::fprintf(
        f, "%2d %s %2d %s %2d %s %3d %8ld %s %3ld %+18.6f %+9.6f %+9.6f %+13.6f %+9.6f %+9.6f \n",
        r.hour, ":", r.minute, ":", r.second, ":", r.millisecond, ms / 1000, ":", ms % 1000,
        r.mid.x, r.mid.y, r.mid.z, r.average.x, r.average.y, r.average.z);
  }
  out.Commit();
}

}  // namespace detectors
