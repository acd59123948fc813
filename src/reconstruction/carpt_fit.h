#pragma once
// CARPT's distance curves fitted to the calibration: for every detector the
// coefficients of d = Ea2 + Ea0 R^Ea1 (d the tracer-detector distance in cm, R
// the detector's relative count) that fit the calibration's grid nodes best
// in the least-squares sense. For a fixed Ea1 the curve is linear in Ea0 and
// Ea2, solved exactly; Ea1 is found by golden-section search on [-3, -0.01].

#include <array>

#include "reconstruction/response_model.h"

namespace rpt::reconstruction {

struct CarptCurve {
  double ea0 = 0, ea1 = 0, ea2 = 0;
  double rms_cm = 0;  // residual of the fit over the grid nodes
};

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors);

}  // namespace rpt::reconstruction
