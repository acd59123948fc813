#pragma once
// The detector setup CSV (util/setup_file.h, shared with the calibration)
// read for the least-squares reconstruction.

#include <string>

#include "reconstruction/carpt.h"
#include "util/setup_file.h"

namespace rpt::reconstruction {

inline constexpr const char* kSetupCsvHeader = rpt::kSetupHeader;

// Positions and curve coefficients of the twelve detectors; the weights are
// left at their defaults. Throws rpt::Error naming the file and line.
CarptSetup LoadCarptSetupCsv(const std::string& path);

}  // namespace rpt::reconstruction
