#include "reconstruction/likelihood_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "reconstruction/relative_counts.h"
#include "reconstruction/trajectory_fit.h"
#include "util/atomic_file.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/parallel_for.h"
#include "util/text_table.h"

namespace rpt::reconstruction {
namespace {

double StampSeconds(const CountRecord& r) {
  return r.hour * 3600.0 + r.minute * 60.0 + r.second + r.millisecond / 1000.0;
}

struct Interval {
  int s = 0, ms = 0;
};

// The relative-count file's interval: second and millisecond differences
// with borrows, seconds modulo one minute; 0 and 0 for the first record.
std::vector<Interval> Intervals(const std::vector<CountRecord>& records) {
  std::vector<Interval> out(records.size());
  for (size_t i = 1; i < records.size(); ++i) {
    int ms = records[i].millisecond - records[i - 1].millisecond;
    int s = records[i].second - records[i - 1].second;
    if (ms < 0) {
      ms += 1000;
      s -= 1;
    }
    if (s < 0) s += 60;
    out[i] = {s, ms};
  }
  return out;
}

void WriteTime(std::FILE* f, const CountRecord& r, const Interval& iv) {
  std::fprintf(f, "%2d %s %2d %s %2d %s %3d %8d %s %3d ", r.hour, ":", r.minute, ":", r.second, ":",
               r.millisecond, iv.s, ":", iv.ms);
}

}  // namespace

std::vector<double> RecordDurations(const std::vector<CountRecord>& records,
                                    double sampling_time_s) {
  std::vector<double> out(records.size(), sampling_time_s);
  if (sampling_time_s > 0) return out;
  for (size_t i = 1; i < records.size(); ++i) {
    double d = StampSeconds(records[i]) - StampSeconds(records[i - 1]);
    if (d < 0) d += 86400.0;  // past midnight
    out[i] = d;
  }
  if (records.size() >= 2) out[0] = out[1];
  if (records.size() == 1) out[0] = 1.0;
  // A repeated stamp carries no time of its own: it takes its neighbour's.
  for (size_t i = 0; i < out.size(); ++i) {
    if (!(out[i] > 0)) out[i] = i > 0 ? out[i - 1] : 1.0;
  }
  return out;
}

std::string UncertaintyFileName(const std::string& coordinate_path) {
  std::string base = coordinate_path;
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".txt") == 0)
    base.resize(base.size() - 4);
  return base + "_Uncertainty.txt";
}

std::vector<PositionEstimate> EstimateAll(const LikelihoodEstimator& estimator,
                                          const std::vector<SampleCounts>& samples) {
  std::vector<PositionEstimate> out(samples.size());
  rpt::ParallelFor(static_cast<int>(samples.size()), {},
                   [&](int i) { out[i] = estimator.Estimate(samples[i]); });
  return out;
}

LikelihoodRunResult ReconstructLikelihood(const ResponseModel& model, const LikelihoodJob& job) {
  const rpt::CLocaleScope c_locale;
  if (job.options.absolute && !(job.options.activity_bq > 0))
    throw Error("the likelihood with a known activity needs an activity above 0");
  const std::vector<CountRecord> records = ReadCountRecords(job.count_path);
  const std::vector<double> durations = RecordDurations(records, job.sampling_time_s);
  const std::vector<Interval> intervals = Intervals(records);
  std::vector<SampleCounts> samples(records.size());
  for (size_t i = 0; i < records.size(); ++i) samples[i] = {records[i].n, durations[i]};

  LikelihoodRunResult result;
  LikelihoodEstimator estimator(model, job.options);
  std::vector<PositionEstimate> est = EstimateAll(estimator, samples);
  if (job.trajectory) {
    TrajectoryInfo info;
    est = FitTrajectory(estimator, samples, est, &info);
    result.trajectory_q = info.q;
    result.trajectory_order = info.order;
  }

  result.uncertainty_path = UncertaintyFileName(job.coordinate_path);
  AtomicFile coordinates(job.coordinate_path);
  AtomicFile sigma(result.uncertainty_path);
  std::fprintf(coordinates.get(), "%10s%26s%14s%10s%10s\n\n", "Time", "Sampling Time", "X", "Y",
               "Z");
  std::fprintf(sigma.get(), "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n", "Time", "Sampling Time",
               "SX", "SY", "SZ", "RXY", "RXZ", "RYZ", "Flag");
  double X = 0, Y = 0, Z = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    ++result.records;
    const PositionEstimate& e = est[i];
    double sx = 0, sy = 0, sz = 0, rxy = 0, rxz = 0, ryz = 0;
    if (e.ok) {
      X = e.x;
      Y = e.y;
      Z = e.z;
      const auto& c = e.covariance;
      sx = std::sqrt(c[0]);
      sy = std::sqrt(c[4]);
      sz = std::sqrt(c[8]);
      rxy = c[1] / (sx * sy);
      rxz = c[2] / (sx * sz);
      ryz = c[5] / (sy * sz);
    } else {
      ++result.failed;
    }
    if (job.on_position) job.on_position(X, Y, Z);
    WriteTime(coordinates.get(), records[i], intervals[i]);
    std::fprintf(coordinates.get(), "%+18.5f %+9.5f %+9.5f \n", X, Y, Z);
    WriteTime(sigma.get(), records[i], intervals[i]);
    std::fprintf(sigma.get(), "%14.6f %9.6f %9.6f %+9.5f %+9.5f %+9.5f %5d \n", sx, sy, sz, rxy,
                 rxz, ryz, e.ok ? 0 : 1);
  }
  CommitAll({&coordinates, &sigma});
  return result;
}

}  // namespace rpt::reconstruction
