#include "reconstruction/carpt_setup_file.h"

namespace rpt::reconstruction {

CarptSetup LoadCarptSetupCsv(const std::string& path) {
  const rpt::CalibrationSetup rows = rpt::ReadSetupFile(path);
  CarptSetup setup;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    CarptDetector& d = setup.detectors[i];
    d.x_cm = rows[i].x_cm;
    d.y_cm = rows[i].y_cm;
    d.z_cm = rows[i].z_cm;
    d.ea0 = rows[i].ea0;
    d.ea1 = rows[i].ea1;
    d.ea2 = rows[i].ea2;
  }
  return setup;
}

}  // namespace rpt::reconstruction
