#include "reconstruction/carpt.h"

#include <Eigen/Dense>
#include <cmath>

#include "util/default_setup.h"

namespace rpt::reconstruction {

CarptSetup CarptSetupOf(const rpt::CalibrationSetup& rows) {
  CarptSetup setup;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    CarptDetector& d = setup.detectors[i];
    d.x_cm = rows[i].x_cm;
    d.y_cm = rows[i].y_cm;
    d.z_cm = rows[i].z_cm;
    d.ea0 = rows[i].ea0;
    d.ea1 = rows[i].ea1;
    d.ea2 = rows[i].ea2;
  }
  return setup;
}

CarptSetup DefaultCarptSetup() { return CarptSetupOf(rpt::DefaultCalibrationSetup()); }

CarptResult Carpt(const CarptSetup& setup, const Counts12& R) {
  using Mat12x4 = Eigen::Matrix<double, 12, 4, Eigen::RowMajor>;
  using Mat4x12 = Eigen::Matrix<double, 4, 12, Eigen::RowMajor>;
  using Mat4 = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>;
  constexpr int kN = 12;
  const double k = setup.weight_factor;
  const double n = setup.weight_exponent;

  CarptResult result;
  double sen_x[kN], sen_y[kN], sen_z[kN], distance[kN], w[kN];
  bool finite = true;
  for (int i = 0; i < kN; ++i) {
    const CarptDetector& det = setup.detectors[i];
    sen_x[i] = det.x_cm / 100;
    sen_y[i] = det.y_cm / 100;
    sen_z[i] = det.z_cm / 100;
    double d = det.ea2 + det.ea0 * std::pow(R[i], det.ea1);
    distance[i] = d / 100;
    const double t = k * std::pow(distance[i], n);
    w[i] = 1.0 / (t * t);
    finite = finite && std::isfinite(distance[i]) && std::isfinite(w[i]);
  }
  if (!finite) return result;

  Mat12x4 X;
  Mat4x12 XT;
  Eigen::Matrix<double, 12, 1> Z;
  for (int i = 0; i < kN; ++i) {
    X(i, 0) = 1.0;
    X(i, 1) = -2.0 * sen_x[i];
    X(i, 2) = -2.0 * sen_y[i];
    X(i, 3) = -2.0 * sen_z[i];
    Z(i) =
        distance[i] * distance[i] - sen_x[i] * sen_x[i] - sen_y[i] * sen_y[i] - sen_z[i] * sen_z[i];
  }
  XT = X.transpose();

  // W and W' are diagonal: in the full products every other term of a sum is
  // an exact zero, so multiplying by the diagonal entry gives the same bits.
  // P1 = X'W', P2 = P1 W.
  Mat4x12 P2;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < kN; ++i) P2(r, i) = XT(r, i) * w[i] * w[i];
  }
  // N = P2 X, each sum over the twelve detectors in order.
  Mat4 N;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (int i = 0; i < kN; ++i) sum += P2(r, i) * X(i, c);
      N(r, c) = sum;
    }
  }
  Eigen::FullPivLU<Mat4> lu(N);
  if (!lu.isInvertible()) return result;
  const Mat4 N_inv = lu.inverse();
  // Q1 = N^-1 X', Q2 = Q1 W', Q3 = Q2 W, theta = Q3 Z.
  Mat4x12 Q3;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; i < kN; ++i) {
      double sum = 0.0;
      for (int c = 0; c < 4; ++c) sum += N_inv(r, c) * XT(c, i);
      Q3(r, i) = sum * w[i] * w[i];
    }
  }
  double theta[4];
  for (int r = 0; r < 4; ++r) {
    double sum = 0.0;
    for (int i = 0; i < kN; ++i) sum += Q3(r, i) * Z(i);
    theta[r] = sum;
  }
  result.x = theta[1];
  result.y = theta[2];
  result.z = theta[3];
  result.ok = std::isfinite(result.x) && std::isfinite(result.y) && std::isfinite(result.z);
  return result;
}

}  // namespace rpt::reconstruction
