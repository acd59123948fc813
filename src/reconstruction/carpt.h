#pragma once
// CARPT: one tracer position from the twelve relative counts of one sample,
// without a map. Each relative count R_i becomes a distance to detector i by
// the calibration curve d_i = (Ea2_i + Ea0_i * R_i^Ea1_i) / 100 (the curve
// gives centimetres); the position is the weighted least-squares solution of
//     (x^2 + y^2 + z^2) - 2 X_i x - 2 Y_i y - 2 Z_i z = d_i^2 - X_i^2 - Y_i^2 - Z_i^2
// with W_ii = 1 / (k d_i^n)^2 entering twice: theta = (X'W'W X)^-1 X'W'W Z.
// The products are formed in that order, each sum running over its inner
// index from the first to the last, so results agree with the original to
// the last printed digit.

#include <array>

#include "reconstruction/sim_map.h"
#include "util/setup_file.h"

namespace rpt::reconstruction {

struct CarptDetector {
  double ea0 = 8.1, ea1 = -0.35, ea2 = 0.0;  // calibration curve (centimetres)
  double x_cm = 0, y_cm = 0, z_cm = 0;       // detector position
};

struct CarptSetup {
  std::array<CarptDetector, 12> detectors;
  double weight_exponent = 1.0;  // n
  double weight_factor = 1.0;    // k (cancels out; only its being non-zero matters)
};

// Positions and curve coefficients of a calibration setup; the weights are
// left at their defaults.
CarptSetup CarptSetupOf(const rpt::CalibrationSetup& setup);

// The station's default setup (util/default_setup.h).
CarptSetup DefaultCarptSetup();

struct CarptResult {
  // false when the normal matrix is singular or any distance, weight or
  // coordinate is not a finite number; x, y, z then carry no meaning.
  bool ok = false;
  double x = 0, y = 0, z = 0;  // metres
};

CarptResult Carpt(const CarptSetup& setup, const Counts12& relative_counts);

}  // namespace rpt::reconstruction
