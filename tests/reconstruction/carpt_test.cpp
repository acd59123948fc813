#include "reconstruction/carpt.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>

#include "reconstruction/carpt_setup_file.h"
#include "test_dir.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

// A curve that turns R straight into centimetres (d = R), so the "relative
// counts" can carry exact distances.
CarptSetup IdentityCurve() {
  CarptSetup s = DefaultCarptSetup();
  for (CarptDetector& d : s.detectors) {
    d.ea0 = 1.0;
    d.ea1 = 1.0;
    d.ea2 = 0.0;
  }
  return s;
}

Counts12 DistancesCm(const CarptSetup& s, double x, double y, double z) {
  Counts12 r;
  for (int i = 0; i < 12; ++i) {
    const CarptDetector& d = s.detectors[i];
    r[i] = 100 * std::sqrt(std::pow(x - d.x_cm / 100, 2) + std::pow(y - d.y_cm / 100, 2) +
                           std::pow(z - d.z_cm / 100, 2));
  }
  return r;
}

TEST(Carpt, RecoversAKnownPointForAnyExponentAndFactor) {
  CarptSetup s = IdentityCurve();
  const double points[][3] = {{0.0, 0.0, 0.15}, {0.03, -0.05, 0.02}, {-0.08, 0.06, 0.28}};
  for (const auto& p : points) {
    const Counts12 r = DistancesCm(s, p[0], p[1], p[2]);
    for (double n : {0.0, 1.0, 2.0, 3.5}) {
      for (double k : {1.0, 0.37, 250.0}) {
        s.weight_exponent = n;
        s.weight_factor = k;
        const CarptResult c = Carpt(s, r);
        ASSERT_TRUE(c.ok);
        EXPECT_NEAR(c.x, p[0], 1e-9) << "n=" << n << " k=" << k;
        EXPECT_NEAR(c.y, p[1], 1e-9);
        EXPECT_NEAR(c.z, p[2], 1e-9);
      }
    }
  }
}

// With inconsistent distances the weights matter: k still cancels, n = 0 is
// ordinary least squares of the linear system, and other n differ from it.
TEST(Carpt, FactorCancelsAndExponentZeroIsOrdinaryLeastSquares) {
  CarptSetup s = IdentityCurve();
  Counts12 r = DistancesCm(s, 0.02, -0.01, 0.12);
  for (int i = 0; i < 12; ++i) r[i] *= 1.0 + 0.03 * std::sin(3.0 * i + 1);

  Eigen::Matrix<double, 12, 4> X;
  Eigen::Matrix<double, 12, 1> Z;
  for (int i = 0; i < 12; ++i) {
    const CarptDetector& d = s.detectors[i];
    const double sx = d.x_cm / 100, sy = d.y_cm / 100, sz = d.z_cm / 100, dist = r[i] / 100;
    X.row(i) << 1.0, -2 * sx, -2 * sy, -2 * sz;
    Z(i) = dist * dist - sx * sx - sy * sy - sz * sz;
  }
  const Eigen::Vector4d ols = X.colPivHouseholderQr().solve(Z);

  s.weight_exponent = 0.0;
  const CarptResult c0 = Carpt(s, r);
  ASSERT_TRUE(c0.ok);
  EXPECT_NEAR(c0.x, ols(1), 1e-12);
  EXPECT_NEAR(c0.y, ols(2), 1e-12);
  EXPECT_NEAR(c0.z, ols(3), 1e-12);

  s.weight_exponent = 2.0;
  const CarptResult a = Carpt(s, r);
  s.weight_factor = 13.0;
  const CarptResult b = Carpt(s, r);
  EXPECT_NEAR(a.x, b.x, 1e-12);
  EXPECT_NEAR(a.y, b.y, 1e-12);
  EXPECT_NEAR(a.z, b.z, 1e-12);
  EXPECT_GT(std::abs(a.x - c0.x) + std::abs(a.y - c0.y) + std::abs(a.z - c0.z), 1e-6);
}

// Detectors all in one plane, an empty table, a zero share with a negative
// exponent of the curve, and k = 0 leave no defined solution.
TEST(Carpt, UndefinedSystemsAreReportedNotReturned) {
  const Counts12 shares = [] {
    Counts12 r;
    r.fill(1.0 / 12);
    return r;
  }();
  CarptSetup flat = DefaultCarptSetup();
  for (CarptDetector& d : flat.detectors) d.z_cm = 10.0;
  EXPECT_FALSE(Carpt(flat, shares).ok);

  CarptSetup empty;
  for (CarptDetector& d : empty.detectors) d = CarptDetector{0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(Carpt(empty, shares).ok);

  Counts12 zero = shares;
  zero[4] = 0.0;
  EXPECT_FALSE(Carpt(DefaultCarptSetup(), zero).ok);

  CarptSetup no_weight = DefaultCarptSetup();
  no_weight.weight_factor = 0.0;
  EXPECT_FALSE(Carpt(no_weight, shares).ok);
  EXPECT_TRUE(Carpt(DefaultCarptSetup(), shares).ok);
}

class SetupCsvTest : public testing::TempDir {};

// The CSV itself (format, bad lines) is tested with its reader in tests/util;
// here: the least-squares reconstruction takes positions and curves from it.
TEST_F(SetupCsvTest, TakesPositionsAndCurvesFromTheSetupCsv) {
  std::string text = std::string(kSetupCsvHeader) + "\n";
  for (int i = 1; i <= 12; ++i) {
    text += std::to_string(i) + ",1.5," + std::to_string(i) + ",3,1e-6,12.5,6.1,-0.5,0.25\n";
  }
  Write("setup.csv", text);
  const CarptSetup s = LoadCarptSetupCsv(Path("setup.csv"));
  EXPECT_EQ(s.detectors[6].x_cm, 1.5);
  EXPECT_EQ(s.detectors[6].y_cm, 7.0);
  EXPECT_EQ(s.detectors[6].z_cm, 3.0);
  EXPECT_EQ(s.detectors[6].ea0, 6.1);
  EXPECT_EQ(s.detectors[6].ea1, -0.5);
  EXPECT_EQ(s.detectors[6].ea2, 0.25);
  EXPECT_EQ(s.weight_exponent, CarptSetup{}.weight_exponent);

  Write("bad.csv", std::string(kSetupCsvHeader) + "\n1,1,2,3,0,0,1,1\n");
  EXPECT_THROW(LoadCarptSetupCsv(Path("bad.csv")), Error);
}

}  // namespace
}  // namespace rpt::reconstruction
