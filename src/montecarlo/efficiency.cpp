// Built with -ffp-contract=off (oracle: every operation in the written order).
#include "montecarlo/efficiency.h"

#include <algorithm>
#include <cmath>

#include "montecarlo/constants.h"

namespace rpt::montecarlo {

namespace {

constexpr double R = kCrystalRadius;
constexpr double L = kCrystalLength;

double ClampUnit(double v) { return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace

NearAxisPoint NearAxisPointOf(const DetectorFrame& f) {
  NearAxisPoint p;
  p.thetaMax = std::atan((R + f.rho) / f.h);
  p.theta1 = std::atan((R - f.rho) / f.h);
  return p;
}

double NearAxisHistory(const DetectorFrame& f, double mu, const NearAxisPoint& p, float u,
                       double xi) {
  const double h = f.h, rho = f.rho;
  const double thetaMax = p.thetaMax, theta1 = p.theta1;
  const double thetaMin = 0;
  const double theta =
      std::acos(std::cos(thetaMin) - (std::cos(thetaMin) - std::cos(thetaMax)) * u);
  const double omega = (std::cos(thetaMin) - std::cos(thetaMax)) / 2;
  double w, d, phi;
  if (theta < theta1) {
    w = 1.0;
    d = L;
    phi = kTwoPi * xi;
  } else {
    const double tn = std::tan(theta);
    // Just past theta1 the cosine can round beyond -1; acos would give NaN and
    // poison the whole position's efficiency, so it is held at the limit.
    const double phiMax =
        std::acos(ClampUnit(((h * h) * (tn * tn) + rho * rho - R * R) / (2 * h * rho * tn)));
    phi = phiMax * (2 * xi - 1);
    w = phiMax / kPi;
    const double lateral = h * std::tan(thetaMax) * std::cos(phi);
    const double thetaB = std::atan(lateral / (h + L));
    if (theta <= thetaB) {
      d = L / std::cos(theta);
    } else {
      d = (rho * std::cos(phi) +
           std::sqrt(0.25 * 0.0508 * 0.0508 - (rho * rho) * (std::sin(phi) * std::sin(phi)))) /
              std::sin(theta) -
          h / std::cos(theta);
    }
  }
  const Transmission T = TransmissionOf(f, theta, phi, Regime::kNearAxis, mu);
  double weight = 0;
  if (!T.miss) weight = w * omega * (1 - std::exp(-kCrystalCoefficient * d)) * T.value;
  return weight;
}

double OffAxisHistory(const DetectorFrame& f, double mu, double phiMax, float u, double xi) {
  const double h = f.h, rho = f.rho;
  const double w = phiMax / kPi;
  // 2u - 1 is formed in single precision, then scaled in double.
  const double phi = phiMax * (2.0f * u - 1.0f);
  // At the edge of the azimuth range (u = 1 after rounding) R^2 - rho^2
  // sin^2 phi is 0 up to rounding and may come out a hair below it; its square
  // root is then 0, not NaN.
  const double root =
      std::sqrt(std::max(0.0, R * R - (rho * rho) * (std::sin(phi) * std::sin(phi))));
  const double sNear = rho * std::cos(phi) - root;
  const double sFar = rho * std::cos(phi) + root;
  const double thetaMax = std::atan(sFar / h);
  const double theta1 = std::atan(sNear / h);
  const double thetaMin = std::atan(sNear / (h + L));
  const double theta =
      std::acos(std::cos(thetaMin) - (std::cos(thetaMin) - std::cos(thetaMax)) * xi);
  const Transmission T = TransmissionOf(f, theta, phi, Regime::kOffAxis, mu);
  if (T.miss) return 0;
  const double omega = (std::cos(thetaMin) - std::cos(thetaMax)) / 2;
  double d;
  if (theta < theta1) {
    const double chord = (std::tan(thetaMax) - std::tan(theta1)) * h;
    const double reach = (std::tan(theta) - std::tan(thetaMin)) * (L + h);
    if (chord > reach) {
      d = (h + L) / std::cos(theta) - sNear / std::sin(theta);
    } else {
      d = 2 *
          std::sqrt(std::max(
              0.0, 0.25 * 0.0508 * 0.0508 - (rho * rho) * (std::sin(phi) * std::sin(phi)))) /
          std::sin(theta);
    }
  } else {
    const double back = (h + L) * std::tan(theta);
    const double far = h * std::tan(thetaMax);
    if (far > back) {
      d = L / std::cos(theta);
    } else {
      d = sFar / std::sin(theta) - h / std::cos(theta);
    }
  }
  return w * omega * (1 - std::exp(-kCrystalCoefficient * d)) * T.value;
}

double OffAxisPhiMax(const DetectorFrame& f) { return std::asin(R / f.rho); }

Regime RegimeOf(const DetectorFrame& f) {
  return f.rho <= kCrystalRadius ? Regime::kNearAxis : Regime::kOffAxis;
}

double Efficiency(const DetectorFrame& f, double mu, UniformRand& uniform, LibraryRand& library) {
  return Efficiency(f, mu, uniform, library, kHistoryCount);
}

double Efficiency(const DetectorFrame& f, double mu, UniformRand& uniform, LibraryRand& library,
                  int histories) {
  // Each history draws u, then xi (the near-axis regime takes xi half-way
  // through, but always exactly one of each, so drawing both first is the same).
  double sum = 0;
  if (RegimeOf(f) == Regime::kNearAxis) {
    const NearAxisPoint p = NearAxisPointOf(f);
    for (int i = 0; i < histories; ++i) {
      const float u = uniform.Next();
      const double xi = library.Next() / 32767.0;
      sum += NearAxisHistory(f, mu, p, u, xi);
    }
  } else {
    const double phiMax = OffAxisPhiMax(f);
    for (int i = 0; i < histories; ++i) {
      const float u = uniform.Next();
      const double xi = library.Next() / 32767.0;
      sum += OffAxisHistory(f, mu, phiMax, u, xi);
    }
  }
  return sum / histories;
}

}  // namespace rpt::montecarlo
