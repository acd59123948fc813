#pragma once
// The calibration setup file, shared with the reconstruction (util/setup_file.h).

#include "montecarlo/constants.h"
#include "util/setup_file.h"

namespace rpt::montecarlo {

using rpt::CalibrationSetup;
using rpt::DetectorSetup;
using rpt::kSetupHeader;
using rpt::ReadSetupFile;
using rpt::WriteSetupFile;

}  // namespace rpt::montecarlo
