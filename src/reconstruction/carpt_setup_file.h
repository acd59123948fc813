#pragma once
// The detector setup as a CSV file (shared with the Monte Carlo tool): the
// header line
//   detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2
// then one row per detector 1..12, in any order, each detector exactly once.

#include <string>

#include "reconstruction/carpt.h"

namespace rpt::reconstruction {

inline constexpr const char* kSetupCsvHeader =
    "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2";

// Positions and curve coefficients of the twelve detectors; the weights are
// left at their defaults. Throws rpt::Error naming the file and line.
CarptSetup LoadCarptSetupCsv(const std::string& path);

}  // namespace rpt::reconstruction
