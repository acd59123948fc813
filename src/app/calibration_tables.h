#pragma once
// The calibration panel's detector and response tables as one setup (the
// content of the setup CSV file).

#include "util/setup_file.h"

namespace app {

rpt::CalibrationSetup CalibrationTables();

}  // namespace app
