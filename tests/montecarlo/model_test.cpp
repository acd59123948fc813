#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/efficiency.h"
#include "montecarlo/frame.h"
#include "montecarlo/generators.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"

namespace rpt::montecarlo {
namespace {

TEST(Generators, FirstDrawsAndJumpAhead) {
  UniformRand u;
  EXPECT_EQ(u.Next(), static_cast<float>(33614 * 4.656612875245797e-10));
  EXPECT_EQ(u.state, 33614.0);
  u.Next();
  EXPECT_EQ(u.state, 564950498.0);

  LibraryRand r;
  EXPECT_EQ(r.Next(), 16838);
  EXPECT_EQ(r.Next(), 5758);
  EXPECT_EQ(r.Next(), 10113);

  // Jump-ahead lands where stepping lands, including across many points.
  for (std::uint64_t n : {0ull, 1ull, 2ull, 1001ull, 1001ull * 19200ull + 7ull}) {
    UniformRand a;
    LibraryRand b;
    for (std::uint64_t i = 0; i < n; ++i) {
      a.Next();
      b.Next();
    }
    EXPECT_EQ(UniformRand::Advance(2.0, n), a.state) << n;
    EXPECT_EQ(LibraryRand::Advance(1, n), b.state) << n;
  }
}

TEST(DetectorFrame, OnAxisTracerAndEqualHeights) {
  // Tracer on the vessel axis at the detector's height.
  const DetectorFrame f = BuildFrame(0.1, 0, 0.15, 0, 0, 0.15);
  EXPECT_EQ(f.phiD, 0.0);
  EXPECT_DOUBLE_EQ(f.h, 0.1);
  EXPECT_EQ(f.rho, 0.0);
  EXPECT_EQ(f.psi, 1.570795);
  EXPECT_EQ(RegimeOf(f), Regime::kNearAxis);

  // Same height off the axis: psi without a division by zero.
  const DetectorFrame g = BuildFrame(-0.1, 0.17, 0.12, 0.02, -0.01, 0.12);
  EXPECT_EQ(g.psi, 1.570795);
  EXPECT_TRUE(std::isfinite(g.x2 + g.y2 + g.z2 + g.zd2));

  // Detector on the negative x axis: azimuth 3.14159 + atan(0).
  EXPECT_EQ(BuildFrame(-0.2, 0, 0.1, 0, 0, 0.1).phiD, kPi);
  // Exactly at the crystal radius the near-axis regime applies.
  DetectorFrame edge = f;
  edge.rho = kCrystalRadius;
  EXPECT_EQ(RegimeOf(edge), Regime::kNearAxis);
  edge.rho = std::nextafter(kCrystalRadius, 1.0);
  EXPECT_EQ(RegimeOf(edge), Regime::kOffAxis);
}

TEST(WallCrossings, TangentRayIsACrossingNotAMiss) {
  // Horizontal ray along x from (0, py, 0) with py^2 == 0.00331 exactly:
  // c = 0 and b = 0, so the discriminant is exactly 0.
  double py = std::sqrt(kInnerR0Sq);
  for (int i = 0; i < 64 && py * py != kInnerR0Sq; ++i) {
    py = std::nextafter(py, py * py < kInnerR0Sq ? 1.0 : 0.0);
  }
  ASSERT_EQ(py * py, kInnerR0Sq);
  DetectorFrame f;
  f.psi = 0;
  f.x2 = 0;
  f.y2 = py;
  f.z2 = 0;
  const Crossings c = WallCrossings(f, Direction{1, 0, 0}, kInnerTwoR0, kInnerR0Sq);
  EXPECT_FALSE(c.miss);
  EXPECT_EQ(c.first, c.second);
  // Slightly further out the same ray misses.
  f.y2 = py * 1.001;
  EXPECT_TRUE(WallCrossings(f, Direction{1, 0, 0}, kInnerTwoR0, kInnerR0Sq).miss);
}

TEST(Efficiency, OnAxisMatchesSolidAngleTimesCrystalTimesWall) {
  const double h = 0.1, R = kCrystalRadius;
  const DetectorFrame f = BuildFrame(h, 0, 0.15, 0, 0, 0.15);
  UniformRand u;
  LibraryRand r;
  const double e = Efficiency(f, 0.0, u, r);
  const double solid = (1 - h / std::sqrt(h * h + R * R)) / 2;
  const double crystal = 1 - std::exp(-3.0 * 0.0508);
  // With no contents attenuation only the 1 mm wall remains: transmission
  // between exp(-0.0297 x 2 mm) and 1.
  EXPECT_LE(e, solid * crystal);
  EXPECT_GE(e, solid * crystal * std::exp(-0.0297 * 0.002));
  EXPECT_EQ(u.state, UniformRand::Advance(2.0, 1001));
  EXPECT_EQ(r.state, LibraryRand::Advance(1, 1001));

  // Contents attenuation lowers it roughly by exp(-mu x path to the wall).
  UniformRand u2;
  LibraryRand r2;
  const double attenuated = Efficiency(f, 8.6, u2, r2);
  EXPECT_LT(attenuated, e * std::exp(-8.6 * 0.08));
  EXPECT_GT(attenuated, e * std::exp(-8.6 * 0.12));
}

TEST(Efficiency, FarOffAxisIsSmallAndRaysThatMissStillDraw) {
  // A tracer 0.3 m below a detector: far outside the crystal's radius.
  const DetectorFrame f = BuildFrame(0.2, 0, 0.35, 0.01, 0.01, 0.05);
  EXPECT_EQ(RegimeOf(f), Regime::kOffAxis);
  UniformRand u;
  LibraryRand r;
  const double e = Efficiency(f, 0.0, u, r);
  EXPECT_GT(e, 0.0);
  EXPECT_LT(e, 0.01);
  EXPECT_EQ(u.state, UniformRand::Advance(2.0, 1001));
  EXPECT_EQ(r.state, LibraryRand::Advance(1, 1001));
}

TEST(Efficiency, EdgeOfTheAzimuthRangeGivesAFiniteWeight) {
  // u = 1 puts phi exactly at asin(R / rho), where R^2 - rho^2 sin^2 phi is 0
  // up to rounding. Find tracer distances where it rounds below 0: the
  // history must still weigh a number, not NaN.
  int negative = 0;
  for (int k = 0; k < 2000 && negative < 5; ++k) {
    const double rho = 0.03 + 1e-5 * k;
    const double phi = std::asin(kCrystalRadius / rho) * (2.0f * 1.0f - 1.0f);
    if (kCrystalRadius * kCrystalRadius - (rho * rho) * (std::sin(phi) * std::sin(phi)) >= 0) {
      continue;
    }
    ++negative;
    const DetectorFrame f = BuildFrame(0.2, 0, 0.15 + rho, 0.01, 0, 0.15);
    DetectorFrame g = f;
    g.rho = rho;
    const double w = OffAxisHistory(g, 8.6, OffAxisPhiMax(g), 1.0f, 0.5);
    // The chord through the crystal is 0 at the edge: weight 0, not NaN.
    EXPECT_EQ(w, 0.0) << rho;
  }
  EXPECT_GT(negative, 0);
}

TEST(Response, CrystalFactorAndDeadTimeLaw) {
  EXPECT_EQ(CrystalFactor(), 0.52762443f);
  char text[32];
  std::snprintf(text, sizeof text, "%.8f", static_cast<double>(CrystalFactor()));
  EXPECT_STREQ(text, "0.52762443");

  const double T = 2.0, A = 37000.0 * 50.0, E = 0.0123;
  EXPECT_EQ(CountsOf(T, A, 0.0, E), T * 0.96 * A * static_cast<double>(CrystalFactor()) * E);
  const double huge = 1e3;
  EXPECT_NEAR(CountsOf(T, A, huge, E), T / huge, 1e-6 * T / huge);
  EXPECT_EQ(CountsOf(T, A, 1e-5, 0.0), 0.0);
  // Non-paralysable: the registered rate never exceeds 1 / dead time.
  EXPECT_LT(CountsOf(1.0, 1e12, 1e-5, 0.5), 1e5);
}

TEST(Response, ExpectedCountRateIsDeterministicAndUsesTheSameLaw) {
  const DetectorGeometry d{0.2, 0, 0.12};
  const double a = ExpectedCountRate(d, 37000.0 * 100, 0.01, 0.02, 0.12, 0, 8.6);
  const double b = ExpectedCountRate(d, 37000.0 * 100, 0.01, 0.02, 0.12, 0, 8.6);
  EXPECT_EQ(a, b);
  EXPECT_GT(a, 0);
  // Closer to the detector, more counts; dead time caps the rate.
  EXPECT_GT(ExpectedCountRate(d, 37000.0 * 100, 0.05, 0.0, 0.12, 0, 8.6), a);
  const double capped = ExpectedCountRate(d, 37000.0 * 100, 0.01, 0.02, 0.12, 1e-3, 8.6);
  EXPECT_NEAR(capped, a / (1e-3 * a + 1), 1e-12 * a);
  EXPECT_EQ(ExpectedCountRate(DetectorGeometry{0, 0, 0.1}, 1e6, 0.01, 0, 0.1), 0.0);
}

TEST(Response, IndependentEfficiencyIsTheModelsMeanWithErrorsThatDoNotFollowThePosition) {
  // A row of positions 1 mm apart in front of two detectors. The reference is
  // the model's mean from 200,200 histories per position.
  constexpr int kN = 24;
  std::vector<GridPoint> row;
  for (int k = 0; k < kN; ++k) row.push_back({-0.02 + 0.001 * k, 0.01, 0.12});
  for (const DetectorGeometry& d :
       {DetectorGeometry{0.2, 0, 0.12}, DetectorGeometry{-0.1, 0.17, 0.05}}) {
    std::vector<double> reference(kN);
    ModelEfficiencies(PhotonModel::kDocumented, d, 8.57, row.data(), kN, kUniformSeed, 1u,
                      reference.data(), 200200);
    // With many histories: the mean, to well below a few seconds' counting noise.
    for (int k : {0, kN / 2, kN - 1}) {
      const GridPoint& q = row[k];
      const double e =
          IndependentEfficiency(PhotonModel::kDocumented, d, 8.57, q.x, q.y, q.z, 400400);
      EXPECT_EQ(e, IndependentEfficiency(PhotonModel::kDocumented, d, 8.57, q.x, q.y, q.z, 400400));
      EXPECT_NEAR(e / reference[k], 1.0, 0.006) << k;
    }
    // With one calibration's 1001 histories: errors scatter about zero and do not
    // follow the position, so a fit over many positions averages them out.
    std::vector<double> error(kN);
    double mean = 0, var = 0, lag = 0;
    for (int k = 0; k < kN; ++k) {
      const GridPoint& q = row[k];
      error[k] = IndependentEfficiency(PhotonModel::kDocumented, d, 8.57, q.x, q.y, q.z, 1001) /
                     reference[k] -
                 1;
      mean += error[k] / kN;
    }
    for (int k = 0; k < kN; ++k) var += (error[k] - mean) * (error[k] - mean) / (kN - 1);
    for (int k = 1; k < kN; ++k)
      lag += (error[k] - mean) * (error[k - 1] - mean) / ((kN - 1) * var);
    EXPECT_GT(var, 0.0);
    EXPECT_LT(std::fabs(mean), 4 * std::sqrt(var / kN));
    EXPECT_LT(lag, 0.6);
  }
}

}  // namespace
}  // namespace rpt::montecarlo
