#pragma once
// Detector efficiency at one tracer position: the mean detection weight of
// 1001 photon histories drawn inside the cone of directions that can reach
// the crystal. One draw of each generator per history, u before xi, whatever
// the history's outcome, so every position consumes exactly 1001 of each.
//
// This is the literal, sequential form of the model: it is the oracle the
// fast path (fast_kernel.h) is tested against, and the benchmark's baseline.

#include "montecarlo/frame.h"
#include "montecarlo/generators.h"

namespace rpt::montecarlo {

// Near-axis regime when rho <= crystal radius, off-axis otherwise.
Regime RegimeOf(const DetectorFrame& f);

double Efficiency(const DetectorFrame& f, double mu, UniformRand& uniform, LibraryRand& library);

}  // namespace rpt::montecarlo
