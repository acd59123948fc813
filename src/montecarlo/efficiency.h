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
// The same estimate from `histories` (>= 1) histories: as many draws of each
// generator, the sum divided by `histories`. 1001 is the call above.
double Efficiency(const DetectorFrame& f, double mu, UniformRand& uniform, LibraryRand& library,
                  int histories);

// One history's detection weight from its two draws (u from the uniform
// generator, xi = rand() / 32767.0), in the literal order of operations. The
// fast path uses these for the rare histories whose result hinges on the last
// bit of an intermediate value.
struct NearAxisPoint {
  double thetaMax = 0, theta1 = 0;
};
NearAxisPoint NearAxisPointOf(const DetectorFrame& f);
double NearAxisHistory(const DetectorFrame& f, double mu, const NearAxisPoint& p, float u,
                       double xi);
double OffAxisPhiMax(const DetectorFrame& f);  // asin(R / rho)
double OffAxisHistory(const DetectorFrame& f, double mu, double phiMax, float u, double xi);

}  // namespace rpt::montecarlo
