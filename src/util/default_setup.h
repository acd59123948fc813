#pragma once
// The station's default detector setup, defined once: the calibration panel's
// tables start with it (the panel description's initial cells, checked by a
// test), CARPT starts from it, and the simulated detector network counts with
// its calibrated response, so simulated acquisitions and a calibration with
// the default settings agree.
//
// Twelve detectors at four heights (5, 12, 19, 26 cm) times three azimuths
// (0, 120, 240 degrees), 20 cm from the vessel axis, detector 1 the lowest at
// azimuth 0, numbering azimuth first; dead time 1 microsecond, contents
// attenuation 8.57 per metre; CARPT curve Ea0 = 8.1, Ea1 = -0.35, Ea2 = 0 (the
// best single curve for the simulated detectors' response over the grid).

#include "util/setup_file.h"

namespace rpt {

// The tracer activity the simulated detectors count with, microcurie.
inline constexpr double kDefaultActivityUci = 100.0;

inline CalibrationSetup DefaultCalibrationSetup() {
  constexpr double kHeights[4] = {5.0, 12.0, 19.0, 26.0};
  constexpr double kX[3] = {20.0, -10.0, -10.0};
  constexpr double kY[3] = {0.0, 17.3205, -17.3205};
  CalibrationSetup setup{};
  for (int h = 0; h < 4; ++h) {
    for (int a = 0; a < 3; ++a) {
      DetectorSetup& d = setup[h * 3 + a];
      d.x_cm = kX[a];
      d.y_cm = kY[a];
      d.z_cm = kHeights[h];
      d.dead_time_s = 1.0e-6;
      d.mu_per_m = 8.57;
      d.ea0 = 8.1;
      d.ea1 = -0.35;
      d.ea2 = 0.0;
    }
  }
  return setup;
}

}  // namespace rpt
