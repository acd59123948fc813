#pragma once
// Accuracy of a reconstructed trajectory against the simulated tracer's true
// positions (the truth file `rpt acquire --truth` writes): 3-D error
// statistics, per-axis bias and rms, and how often the stated uncertainties
// cover the error.

#include <array>
#include <string>
#include <vector>

namespace rpt::reconstruction {

struct TruthPoint {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  std::array<double, 3> mid{}, average{};
};

// Throws rpt::Error naming the file and line.
std::vector<TruthPoint> ReadTruthFile(const std::string& path);

struct CoordinatePoint {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  std::array<double, 3> p{};
};
std::vector<CoordinatePoint> ReadCoordinatePoints(const std::string& path);

struct SigmaPoint {
  std::array<double, 3> sigma{};
  bool failed = false;
  int reasons = 0;  // the fit checks' reason bits (0 in files without the column)
};
// The companion uncertainty file of the likelihood reconstruction, with or
// without its trailing "Reason" column.
std::vector<SigmaPoint> ReadUncertaintyFile(const std::string& path);

struct AccuracyReport {
  long records = 0;
  double mean_mm = 0, median_mm = 0, p90_mm = 0, max_mm = 0;
  std::array<double, 3> bias_mm{}, rms_mm{};
  // With uncertainties: records used (not flagged), and the fraction of
  // per-axis errors within 1 and 2 standard deviations.
  long covered_records = 0, flagged = 0;
  std::array<double, 3> within1{}, within2{};
};

// Records are paired in order; their time stamps must agree. `use_average`
// compares with the interval-average position instead of the mid-interval one.
AccuracyReport CompareTrajectory(const std::vector<TruthPoint>& truth,
                                 const std::vector<CoordinatePoint>& coords,
                                 const std::vector<SigmaPoint>* sigma, bool use_average);

}  // namespace rpt::reconstruction
