#pragma once
// The likelihood reconstruction of a count file: one position per record,
// written to a coordinate file in the format the analysis reads (time fields
// and x, y, z, exactly as the other methods write it), and its uncertainty to
// a companion file beside it.
//
// Companion file ("<coordinate file name>_Uncertainty.txt"), one record per
// coordinate record, in the same order:
//   header  "%10s%26s%14s%10s%10s%10s%10s%10s%6s%7s\n\n" with "Time",
//           "Sampling Time", "SX", "SY", "SZ", "RXY", "RXZ", "RYZ", "Flag"
//   record  "%2d %s %2d %s %2d %s %3d %8d %s %3d %14.6f %9.6f %9.6f %+9.5f %+9.5f %+9.5f %5d \n"
//           the time fields as in the coordinate file, the standard deviations
//           of x, y, z in metres, the correlation coefficients of (x, y),
//           (x, z), (y, z), and the flag: 0 for a fitted position, 1 for a
//           sample whose fit failed (no counts, flat likelihood): its position
//           is the previous one (0, 0, 0 before the first) and its standard
//           deviations and correlations are written as 0.
//   then    "%6d " the reasons the fit checks found (the sum of the reason
//           bits in likelihood.h: 1 failed, 2 deviance, 4 a detector far off,
//           8 activity scale, 16 on the boundary); 0 for a sample its counts
//           explain. Flag stays 0 for a flagged but fitted sample, whose
//           standard deviations are widened as likelihood.h says (a
//           trajectory run's as trajectory_fit.h says: there the deviance
//           and far-detector reasons compare the counts with the path's). The
//           header carries "Reason" ("%7s") after "Flag".
//
// A trajectory run whose fit did not fall back also writes the velocity
// companion "<coordinate file name>_Velocity.txt" (format in velocity_file.h).
//
// Durations: unless a sampling time is given, each record's counting time
// is the median of the intervals between stamps, except where a record's
// own interval (the time since the previous stamp; the first record takes
// the second's) differs from that median by more than 20 %: a gap or a
// change of rate, not the few milliseconds of jitter a stamp carries, which
// would otherwise scale that sample's expected counts.
//
// Detectors: those the job excludes, and those dead for the run (no count in
// any record while the others count), are left out of the likelihood. The coordinate file's
// "Sampling Time" fields are the same interval the relative-count file carries: seconds modulo one
// minute and milliseconds, 0 and 0 for the first record.

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "reconstruction/count_records.h"
#include "reconstruction/likelihood.h"
#include "util/provenance.h"

namespace rpt::reconstruction {

// Count files are read through reconstruction/count_records.h.

// Counting time of every record (see above); sampling_time_s > 0 overrides.
std::vector<double> RecordDurations(const std::vector<CountRecord>& records,
                                    double sampling_time_s);

std::string UncertaintyFileName(const std::string& coordinate_path);

struct LikelihoodJob {
  std::string count_path;
  std::string coordinate_path;
  double sampling_time_s = 0;  // 0: from the time stamps
  LikelihoodOptions options;
  bool trajectory = false;  // fit one smooth path to all samples
  std::function<void(double x, double y, double z)> on_position;
  rpt::Provenance provenance;  // the sidecar written with the files (empty: none)
  // The share done (0 to 1), on the calling thread, and the flag that stops
  // the run with rpt::Cancelled before anything is written; both optional.
  std::function<void(double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct LikelihoodRunResult {
  long records = 0;
  long failed = 0;  // samples flagged in the companion file
  std::string uncertainty_path;
  double trajectory_q = 0;   // smoothness chosen by the trajectory fit
  int trajectory_order = 2;  // its prior: 2 (q in m^2/s^3) or 3 (m^2/s^5)
  FitTally per_sample;       // how the per-sample maximisations ended
  FitStatus trajectory;      // how the trajectory fit ended (trajectory runs)
  // Samples, and stretches of them, where the trajectory fit kept the
  // per-sample positions (see trajectory_fit.h).
  long trajectory_fell_back = 0;
  int trajectory_stretches = 0;
  std::array<bool, 12> excluded{};  // left out by the job (options.excluded)
  std::array<bool, 12> dead{};      // left out: no count in the run
  long flagged = 0;                 // fitted samples with a reason
  std::array<long, 5> by_reason{};  // samples per reason bit 1, 2, 4, 8, 16
  // The velocity companion; empty unless the trajectory fit wrote one.
  std::string velocity_path;
};

// "7 of 120 samples flagged (3 deviance, 4 on the boundary); detectors left
// out: 5 (dead), 9 (excluded)"; empty when nothing is to say.
std::string DescribeChecks(const LikelihoodRunResult& r);

// Reads the count file, reconstructs, writes both files through temporaries
// and replaces them together at the end. Throws rpt::Error.
LikelihoodRunResult ReconstructLikelihood(const ResponseModel& model, const LikelihoodJob& job);

// Per-sample estimates of every record (threads split the records; each
// record's result depends on its own counts only).
std::vector<PositionEstimate> EstimateAll(const LikelihoodEstimator& estimator,
                                          const std::vector<SampleCounts>& samples);

}  // namespace rpt::reconstruction
