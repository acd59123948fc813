#include "reconstruction/carpt_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rpt::reconstruction {
namespace {

// Least squares of d against [1, R^b]; returns the rms residual.
double SolveLinear(const std::vector<double>& R, const std::vector<double>& d, double b,
                   CarptCurve* c) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < R.size(); ++i) {
    const double x = std::pow(R[i], b);
    n += 1;
    sx += x;
    sy += d[i];
    sxx += x * x;
    sxy += x * d[i];
  }
  const double det = n * sxx - sx * sx;
  if (!(det > 0)) return INFINITY;
  c->ea0 = (n * sxy - sx * sy) / det;
  c->ea2 = (sy - c->ea0 * sx) / n;
  c->ea1 = b;
  double ss = 0;
  for (size_t i = 0; i < R.size(); ++i) {
    const double r = d[i] - (c->ea2 + c->ea0 * std::pow(R[i], b));
    ss += r * r;
  }
  return std::sqrt(ss / n);
}

}  // namespace

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors) {
  std::array<CarptCurve, 12> out;
  for (int d = 0; d < 12; ++d) {
    std::vector<double> R, dist;
    for (int j = 0; j < ResponseModel::kNodes; ++j) {
      double sum = 0;
      for (int i = 0; i < 12; ++i) sum += model.NodeEfficiency(i, j);
      const double dx = model.NodeX(j) - detectors[d][0], dy = model.NodeY(j) - detectors[d][1],
                   dz = model.NodeZ(j) - detectors[d][2];
      R.push_back(model.NodeEfficiency(d, j) / sum);
      dist.push_back(100.0 * std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The residual is not unimodal in Ea1 over [-3, -0.01] (a flat stretch
    // where Ea0 drops to nothing can hide the true minimum from a bracket
    // of the whole range), so the bracket comes from a scan first.
    constexpr double kLo = -3.0, kHi = -0.01;
    constexpr int kScan = 60;
    int best_i = 0;
    double best_f = INFINITY;
    for (int i = 0; i <= kScan; ++i) {
      CarptCurve c;
      const double f = SolveLinear(R, dist, kLo + (kHi - kLo) * i / kScan, &c);
      if (f < best_f) {
        best_f = f;
        best_i = i;
      }
    }
    double a = kLo + (kHi - kLo) * std::max(best_i - 1, 0) / kScan;
    double b = kLo + (kHi - kLo) * std::min(best_i + 1, kScan) / kScan;
    const double g = 0.6180339887498949;
    CarptCurve c1, c2;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = SolveLinear(R, dist, x1, &c1), f2 = SolveLinear(R, dist, x2, &c2);
    for (int it = 0; it < 60; ++it) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = SolveLinear(R, dist, x1, &c1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = SolveLinear(R, dist, x2, &c2);
      }
    }
    CarptCurve best;
    best.rms_cm = SolveLinear(R, dist, 0.5 * (a + b), &best);
    out[d] = best;
  }
  return out;
}

}  // namespace rpt::reconstruction
