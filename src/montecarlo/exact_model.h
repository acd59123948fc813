#pragma once
// The exact photon model: a second estimate of the detector efficiency, beside
// the documented one, for calibrations that must match real detectors.
//
// Same crystal, vessel, attenuation coefficients, history count, random
// draws and dead-time law as the documented model; what differs is geometry:
// - one sampling scheme at every position: the azimuth phi about the
//   axis-parallel direction is drawn (from u) over the range that can reach
//   the crystal (all azimuths when the tracer lies within the crystal's radius
//   of the axis, +-asin(R / rho) otherwise), then cos theta (from xi) uniformly
//   over that azimuth's silhouette of the crystal; weight = the fraction of
//   the sphere sampled, (phiMax / pi) x (cos thetaMin - cos thetaMax) / 2,
//   so every sampled ray meets the crystal and nothing is counted twice;
// - the crystal path is the true chord through the finite cylinder (front
//   face, side, back face), whatever way the ray enters and leaves;
// - the contents and wall paths are the lengths of the ray, from the tracer to
//   where it enters the crystal, inside the inner cone and between the two
//   cones (all crossings of both surfaces, on either side of the vessel axis);
//   the wall surfaces are the true cones of base radius 0.0575 m and 0.0585 m.
// No step at rho = R: both sides estimate the same integral without bias.
//
// Assumes the tracer lies in front of the crystal's front face (h > 0), as
// every calibration position does for a detector outside the vessel; the
// chord itself is exact for any h, but a tracer within the crystal's radius
// of the axis and behind the front face is sampled over the forward cone only.
//
// Pi is the true pi here (the documented model's 3.14159 is part of that model).

#include <cstdint>

#include "montecarlo/constants.h"
#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo {

// What depends only on the detector and the tracer position. Frame: x
// horizontal along the detector axis (towards the detector), z the vessel
// axis, y completing it; the tracer is at (x, y, z).
struct ExactPoint {
  double h = 0;       // tracer -> plane of the front face, along the axis
  double rho = 0;     // tracer -> detector axis
  double phiMax = 0;  // azimuths that can reach the crystal: |phi| <= phiMax
  double x = 0, y = 0, z = 0;
  double ay = 0, az = 1;     // unit offset from the tracer towards the axis, (y, z)
  double tanCone = 0;        // tan of the cone half-angle
  double gIn = 0, gOut = 0;  // inner and outer wall radius at the tracer's height
  double cIn = 0, cOut = 0;  // x^2 + y^2 - g^2 for the two walls
};

// The detector must not lie on the vessel axis (the simulation checks it).
ExactPoint ExactPointOf(const DetectorGeometry& detector, double X, double Y, double Z);

// The parts of one history, before the two exponentials.
struct ExactHistoryParts {
  double omega = 0;     // (cos thetaMin - cos thetaMax) / 2
  double chord = 0;     // path through the crystal
  double entry = 0;     // distance from the tracer to where the ray enters it
  double contents = 0;  // path inside the inner cone, up to the crystal
  double wall = 0;      // path between the cones, up to the crystal
};

// One history from its two draws: u (uniform generator) gives the azimuth,
// xi = rand() / 32767.0 the polar angle.
ExactHistoryParts ExactHistoryPartsOf(const ExactPoint& p, float u, double xi);
// Its detection weight: (phiMax / pi) omega (1 - exp(-3.0 chord)) exp(-mu
// contents - 0.0297 wall).
double ExactHistory(const ExactPoint& p, double mu, float u, double xi);

// The literal sequential form: `histories` draws of each generator, in order.
double ExactEfficiency(const ExactPoint& p, double mu, UniformRand& uniform, LibraryRand& library,
                       int histories = kHistoryCount);

// Length of the segment [0, S] of the ray P + s u that lies inside the cone
// x^2 + y^2 < (r0 + z t)^2 with r0 + z t > 0 (the upper nappe), given the
// quadratic A s^2 + B s + C of x^2 + y^2 - (r0 + z t)^2 along the ray, the
// radius g0 = r0 + z t at the tracer and its rate gs = uz t.
double InsideConeLength(double A, double B, double C, double g0, double gs, double S);

// The fast path: efficiencies of points[0..n) for one detector, vectorised,
// each point starting both generators by jump-ahead (`histories` draws of each
// per point), so any split of the points gives the same bits.
void ExactEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                       double uniformState, std::uint32_t libraryState, double* out,
                       int histories = kHistoryCount);

}  // namespace rpt::montecarlo
