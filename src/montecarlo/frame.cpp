// Built with -ffp-contract=off: this is the oracle of the fast path and must
// keep every operation in the written order, with no fused multiply-adds.
#include "montecarlo/frame.h"

#include <cmath>

#include "montecarlo/constants.h"

namespace rpt::montecarlo {

double DetectorAzimuth(double xd, double yd) {
  if (xd > 0) return std::atan(yd / xd);
  // The quotient loses the sign of xd, so the left half plane is shifted by half a turn: (-1, 1)
  // gives atan(-1) = -0.785, then 2.356.
  return kPi + std::atan(yd / xd);
}

DetectorFrame BuildFrame(double xd, double yd, double zd, double X, double Y, double Z) {
  DetectorFrame f;
  f.phiD = DetectorAzimuth(xd, yd);
  f.x1 = X * std::cos(f.phiD) + Y * std::sin(f.phiD);
  f.y1 = -X * std::sin(f.phiD) + Y * std::cos(f.phiD);
  f.z1 = Z;
  f.xd1 = xd * std::cos(f.phiD) + yd * std::sin(f.phiD);
  f.zd = zd;
  f.h = std::fabs(f.xd1 - f.x1);
  f.rho = std::sqrt((0 - f.y1) * (0 - f.y1) + (zd - f.z1) * (zd - f.z1));
  // Equal heights would divide by zero below, so the quarter turn is set directly.
  if (zd == f.z1) {
    f.psi = kHalfPi;
  } else {
    f.psi = std::atan((0 - f.y1) / (zd - f.z1));
  }
  // Turning by psi gives tracer and detector axis the same y, leaving the whole offset rho along
  // z. With y1 = 3 and zd - z1 = 4, cos is 0.8 and sin -0.6, so the y offset is 3 x 0.8 - 4 x 0.6
  // = 0 and z2 - zd2 is -5.
  f.x2 = f.x1;
  f.y2 = f.y1 * std::cos(f.psi) - f.z1 * std::sin(f.psi);
  f.z2 = f.y1 * std::sin(f.psi) + f.z1 * std::cos(f.psi);
  f.zd2 = zd * std::cos(f.psi);
  return f;
}

Direction DirectionCosines(const DetectorFrame& f, double theta, double phi) {
  const double thetaP = (f.z2 <= f.zd2) ? theta : kPi - theta;
  const double alpha = thetaP;
  // The later cosine undoes this acos up to rounding, so c2 is sin(thetaP) sin(phi); the fast
  // kernel uses that product directly.
  const double beta = std::acos(std::sin(thetaP) * std::sin(phi));
  const double gamma = std::acos(std::sin(thetaP) * std::cos(phi));
  return Direction{std::cos(alpha), std::cos(beta), std::cos(gamma)};
}

Crossings WallCrossings(const DetectorFrame& f, const Direction& dir, double twoR0, double r0sq) {
  const double t = std::tan(kConeHalfAngle);
  const double t2 = t * t;
  // Position and direction are turned back by psi, because the cone equation holds about the
  // vessel's upright axis.
  const double cp = std::cos(f.psi), sp = std::sin(f.psi);
  const double px = f.x2;
  const double py = f.y2 * cp + f.z2 * sp;
  const double pz = -f.y2 * sp + f.z2 * cp;
  const double ux = dir.c1;
  const double uy = dir.c2 * cp + dir.c3 * sp;
  const double uz = -dir.c2 * sp + dir.c3 * cp;
  // Putting point + s x direction into the wall equation gives a s^2 + b s + c = 0, with s the
  // signed distance along the ray.
  const double a = ux * ux + uy * uy - (uz * uz) * t2;
  const double b = 2.0 * (px * ux + py * uy - (pz * uz) * t2) - (twoR0 * uz) * t;
  const double c = px * px + py * py - (pz * pz) * t2 - (twoR0 * pz) * t - r0sq;
  const double D = b * b - 4.0 * a * c;
  Crossings out;
  if (D < 0) return out;
  out.miss = false;
  const double s1 = (-b + std::sqrt(D)) / (2.0 * a);
  const double s2 = (-b - std::sqrt(D)) / (2.0 * a);
  // Distances from the tracer to the two crossing points.
  const double ax = f.x2 + s1 * dir.c1, ay = f.y2 + s1 * dir.c2, az = f.z2 + s1 * dir.c3;
  const double bx = f.x2 + s2 * dir.c1, by = f.y2 + s2 * dir.c2, bz = f.z2 + s2 * dir.c3;
  // The length drops the sign of s, so a crossing behind the tracer also counts as a positive
  // distance.
  out.first =
      std::sqrt((ax - f.x2) * (ax - f.x2) + (ay - f.y2) * (ay - f.y2) + (az - f.z2) * (az - f.z2));
  out.second =
      std::sqrt((bx - f.x2) * (bx - f.x2) + (by - f.y2) * (by - f.y2) + (bz - f.z2) * (bz - f.z2));
  return out;
}

Transmission TransmissionOf(const DetectorFrame& f, double theta, double phi, Regime regime,
                            double mu) {
  const Direction dir = DirectionCosines(f, theta, phi);
  Transmission out;
  const Crossings inner = WallCrossings(f, dir, kInnerTwoR0, kInnerR0Sq);
  // A miss of either wall returns the defaults: miss set and value 0.
  if (inner.miss) return out;
  const Crossings outer = WallCrossings(f, dir, kOuterTwoR0, kOuterR0Sq);
  if (outer.miss) return out;
  const double d1 = inner.first, d2 = inner.second;
  const double e1 = outer.first, e2 = outer.second;
  double contents, wall;
  // Near the axis the shorter inner crossing is paired with the outer root of the same sign: d1 =
  // 0.05, d2 = 0.09, e1 = 0.053 give contents 0.05 and wall 0.003. Otherwise the longer distance
  // of each wall is taken independently.
  if (regime == Regime::kNearAxis) {
    if (d1 <= d2) {
      contents = d1;
      wall = e1 - d1;
    } else {
      contents = d2;
      wall = e2 - d2;
    }
  } else {
    contents = (d1 >= d2) ? d1 : d2;
    wall = ((e1 >= e2) ? e1 : e2) - contents;
  }
  out.miss = false;
  out.value = std::exp(-mu * contents - kWallCoefficient * wall);
  return out;
}

}  // namespace rpt::montecarlo
