/*
 * Estimates efficiency as the mean of per-history weights computed from an ExactPoint, which holds
 * what all histories of one tracer position share. The sequential form pulls draws from live
 * generators; the batch form hands each position and its own starting states to a kernel. Both use
 * the arithmetic of exact_history.h, but the weight formula in ExactHistory() is written out again
 * in the kernel body, so the two must change together.
 */
#include "montecarlo/exact_model.h"

#include <cmath>

#include "montecarlo/exact_history.h"
#include "montecarlo/exact_kernel.h"
#include "montecarlo/fast_kernel.h"

namespace rpt::montecarlo {

ExactPoint ExactPointOf(const DetectorGeometry& d, double X, double Y, double Z) {
  ExactPoint p;
  const double radius = std::hypot(d.xd, d.yd);
  const double nx = d.xd / radius, ny = d.yd / radius;
  // Rotates the horizontal plane to put the detector on +x: for a detector at (0.3, 0.4), a tracer
  // at (0.1, 0) becomes (0.06, -0.08).
  p.x = X * nx + Y * ny;
  p.y = -X * ny + Y * nx;
  p.z = Z;
  p.h = radius - p.x;
  const double oy = 0 - p.y, oz = d.zd - Z;
  p.rho = std::hypot(oy, oz);
  // On the axis the division would be 0 / 0, so the default unit direction (0, 1) stays.
  if (p.rho > 0) {
    p.ay = oy / p.rho;
    p.az = oz / p.rho;
  }
  p.phiMax = p.rho <= kCrystalRadius ? M_PI : std::asin(kCrystalRadius / p.rho);
  p.tanCone = vessel::WallSlope();
  p.gIn = vessel::WallRadius(Z);
  p.gOut = vessel::OuterWallRadius(Z);
  const double horizontal = p.x * p.x + p.y * p.y;
  // Negative while the tracer is inside that cone, the quadratic's value at distance 0.
  p.cIn = horizontal - p.gIn * p.gIn;
  p.cOut = horizontal - p.gOut * p.gOut;
  return p;
}

ExactHistoryParts ExactHistoryPartsOf(const ExactPoint& p, float u, double xi) {
  // Maps u from 0..1 onto -phiMax..phiMax: u = 0.75 gives phiMax / 2.
  const double phi = p.phiMax * (2.0 * static_cast<double>(u) - 1.0);
  return exact_detail::HistoryParts(p, xi, std::sin(phi), std::cos(phi));
}

double ExactHistory(const ExactPoint& p, double mu, float u, double xi) {
  const ExactHistoryParts parts = ExactHistoryPartsOf(p, u, xi);
  const double w = p.phiMax / M_PI;
  return w * parts.omega * (1 - std::exp(-kCrystalCoefficient * parts.chord)) *
         std::exp(-mu * parts.contents - kWallCoefficient * parts.wall);
}

double ExactEfficiency(const ExactPoint& p, double mu, UniformRand& uniform, LibraryRand& library,
                       int histories) {
  double sum = 0;
  for (int i = 0; i < histories; ++i) {
    const float u = uniform.Next();
    const double xi = library.Next() / 32767.0;
    sum += ExactHistory(p, mu, u, xi);
  }
  return sum / histories;
}

double InsideConeLength(double A, double B, double C, double g0, double gs, double S) {
  return exact_detail::InsideLength(A, B, C, g0, gs, S);
}

void ExactEfficiencies(const DetectorGeometry& detector, double mu, const GridPoint* points, int n,
                       double uniformState, std::uint32_t libraryState, double* out,
                       int histories) {
  exact_detail::PointKernel kernel = exact_detail::PointScalar;
  switch (ActiveKernelIsa()) {
    case KernelIsa::kAvx512:
      kernel = exact_detail::PointAvx512;
      break;
    case KernelIsa::kAvx2:
      kernel = exact_detail::PointAvx2;
      break;
    default:
      break;
  }
  const std::int64_t step = UniformRand::MulPower(static_cast<std::uint64_t>(histories));
  auto s = static_cast<std::int64_t>(uniformState);
  std::uint32_t r = libraryState;
  for (int i = 0; i < n; ++i) {
    out[i] = kernel(detector, mu, points[i], s, r, histories);
    // Both factors are below 2^31, so the product fits in 64 bits.
    s = s * step % UniformRand::kModulus;
    r = LibraryRand::Advance(r, static_cast<std::uint64_t>(histories));
  }
}

}  // namespace rpt::montecarlo
