#pragma once
// CARPT's distance curves fitted to the calibration: for every detector the
// coefficients of d = Ea2 + Ea0 R^Ea1 (d the tracer-detector distance in cm, R
// the detector's relative count, its efficiency over the sum of the twelve).
//
// What the operator sees is the position CARPT reconstructs, not the
// distances, and CARPT weighs each detector's distance by 1/(k d^n)^4 in its
// trilateration; a curve that fits distances best is therefore not the one
// that places the tracer best. The fit runs in two stages:
//  1. Each detector on its own: least squares in d over all grid nodes. For
//     a fixed Ea1 the curve is linear in Ea0 and Ea2, solved exactly; Ea1 is
//     found by a scan and golden-section search on [-3, -0.01].
//  2. All 36 coefficients jointly, started from stage 1: Levenberg-Marquardt
//     minimising the sum over the calibration nodes (every 7th node, a fixed
//     subset covering every level, ring and azimuth) of the squared distance
//     between CARPT's position from the node's noise-free relative counts
//     (the solver the station runs, with the given weight exponent n) and
//     the node itself, each node weighted by the vessel volume it stands for
//     (distance from the axis times the wall radius at its height). Two more
//     rounds reweight each node by 1 / its error of the round before, which
//     turns the sum of squares towards the mean error; the round with the
//     lowest volume-weighted mean error is kept. Within a round a step is
//     taken only when it lowers the weighted sum and keeps
//     every curve physical: Ea0 > 0, -3 <= Ea1 <= -0.01 (distance falls as
//     the relative count grows) and a positive distance at the largest
//     relative count of the calibration. The computation is single-threaded
//     with a fixed order of sums, so the result is the same on every run.
//     When stage 1's curves are not physical themselves, or n is not finite,
//     they are returned as they are.

#include <array>
#include <atomic>
#include <functional>

#include "reconstruction/fit_status.h"
#include "reconstruction/response_model.h"

namespace rpt::reconstruction {

struct CarptCurve {
  double ea0 = 0, ea1 = 0, ea2 = 0;
  double rms_cm = 0;  // distance residual of the final curve over all grid nodes
};

// CARPT with the fitted curves on every grid node's noise-free relative
// counts (all nodes, each counted once).
struct CarptFitQuality {
  double mean_error_mm = 0, rms_error_mm = 0;  // 3-D error over the nodes CARPT places
  int failed = 0;                              // nodes CARPT gives no position for
  // How the joint refinement ended: the kept round's termination, with the
  // iterations of every round; fell back when stage 1's curves were returned
  // as they are.
  FitStatus status;
};

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors,
                                          double weight_exponent = 1.0,
                                          CarptFitQuality* quality = nullptr);

// What a caller may hook into the fit (it takes seconds): both optional,
// neither changes the result.
struct CarptFitControl {
  // Called on the calling thread with the fraction of the fit done (0..1,
  // never decreasing): the per-detector stage, the rounds of the joint
  // refinement by iteration, the quality over the grid.
  std::function<void(double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;  // set -> rpt::Cancelled, between steps
};

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors,
                                          double weight_exponent, CarptFitQuality* quality,
                                          const CarptFitControl& control);

}  // namespace rpt::reconstruction
