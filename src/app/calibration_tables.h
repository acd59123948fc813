#pragma once
// The calibration panel's detector and response tables as one setup (the
// content of the setup CSV file).

#include "util/setup_file.h"

namespace app {

rpt::CalibrationSetup CalibrationTables();
// Every cell of both tables and the gains kept beside them, as "Load
// setup..." fills them.
void LoadCalibrationTables(const rpt::CalibrationSetup& setup);

}  // namespace app
