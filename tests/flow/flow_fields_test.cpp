// The flow statistics against synthetic paths whose answers are known.

#include "flow/flow_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "flow_test_support.h"
#include "reconstruction/response_model.h"
#include "util/error.h"

namespace {

using flow_test::Point;
using rpt::flow::ComputeFlow;
using rpt::flow::FlowCell;
using rpt::flow::FlowGrid;
using rpt::flow::FlowInput;
using rpt::flow::FlowOptions;

constexpr double kPi = std::numbers::pi;

// A tracer turning with the contents at angular speed w, a few turns on each
// of three circles whose radii are cell centres.
FlowInput RigidRotation(double w, bool exact_velocities) {
  const double radii[3] = {0.015, 0.035, 0.055};
  const int per_circle = 400;
  const double dt = 0.1;
  FlowInput in = flow_test::WithVelocities(3 * per_circle, dt, [&](double t) {
    const double r = radii[static_cast<int>(t / dt + 0.5) / per_circle];
    const double x = r * std::cos(w * t), y = r * std::sin(w * t);
    return Point{x, y, 0.105, -w * y, w * x, 0.0};
  });
  if (!exact_velocities) {
    // The steps between circles are no motion of the contents.
    for (int c = 1; c < 3; ++c)
      in.has_position[c * per_circle - 1] = in.has_position[c * per_circle] = 0;
    rpt::flow::DifferencePositions(&in, nullptr);
  }
  return in;
}

void ExpectRigidRotation(const FlowGrid& g, double w, double factor) {
  long cells = 0;
  for (int iz = 0; iz < g.nz; ++iz) {
    for (int is = 0; is < g.sectors; ++is) {
      for (int ir = 0; ir < g.nr; ++ir) {
        const FlowCell& c = g.cells[g.Index(ir, is, iz)];
        if (!c.has_stats) continue;
        ++cells;
        SCOPED_TRACE("cell r " + std::to_string(ir) + " sector " + std::to_string(is));
        EXPECT_NEAR(c.mean[0], 0.0, 1e-12);
        EXPECT_NEAR(c.mean[1], w * g.RCentre(ir) * factor, 1e-12);
        EXPECT_NEAR(c.mean[2], 0.0, 1e-12);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(c.sd[k], 0.0, 1e-9);
          EXPECT_NEAR(c.shear[k], 0.0, 1e-15);
        }
        EXPECT_NEAR(c.k, 0.0, 1e-15);
        // Every pass through a cell has the same mean: no standard error
        // where there are passes to compare, none at all with one pass.
        for (int k = 0; k < 3; ++k) {
          if (c.passes >= 2) {
            EXPECT_NEAR(c.se[k], 0.0, 1e-12);
          } else {
            EXPECT_TRUE(std::isnan(c.se[k]));
          }
        }
        // A third of the time on each circle (the sectors share it as the
        // turns fall, not in whole turns; differencing loses the records at
        // the steps between circles).
        if (g.sectors == 1) {
          EXPECT_NEAR(c.time_share, 100.0 / 3, 0.4);
        }
      }
    }
  }
  EXPECT_EQ(cells, 3 * g.sectors);
}

TEST(FlowFields, RigidRotationHasVthetaOmegaRAndNoFluctuation) {
  const double w = 0.8;  // rad/s
  FlowOptions o;
  const auto exact = ComputeFlow(RigidRotation(w, true), o);
  ExpectRigidRotation(exact.rz, w, 1.0);
  ExpectRigidRotation(exact.rtz, w, 1.0);
  // Central differences of points on a circle are tangent to it, of length
  // w r sin(w h) / (w h): the chord rate, at the full rate.
  const auto differenced = ComputeFlow(RigidRotation(w, false), o);
  const double h = 0.1;
  ExpectRigidRotation(differenced.rz, w, std::sin(w * h) / (w * h));
  EXPECT_NEAR(differenced.lagrangian.mean_speed, exact.lagrangian.mean_speed, 1e-4);
}

// One cell visited in passes of four records with velocity
// (u_j + a s, b s, c s), s = +1, -1, +1, -1 and u_j = +U, -U alternately,
// between visits to a cell further out; the first and last records lie in the
// outer cell. Every statistic of the inner cell follows in closed form.
struct StatisticCase {
  const char* name;
  double a, b, c, U;
  double noise;    // stated standard deviation of each component, m/s
  bool posterior;  // the velocities are a posterior mean: the noise is added
};

class CellStatistics : public ::testing::TestWithParam<StatisticCase> {};

TEST_P(CellStatistics, MatchTheClosedForm) {
  const StatisticCase& k = GetParam();
  const int passes = 30, run = 4;
  const double dt = 0.1;
  const int n = (2 * passes + 1) * run;
  FlowInput in = flow_test::WithVelocities(n, dt, [&](double t) {
    const int i = static_cast<int>(t / dt + 0.5);
    const int block = i / run, within = i % run;
    const bool inner = block % 2 == 1;
    const double s = within % 2 == 0 ? 1.0 : -1.0;
    const double u = (block / 2) % 2 == 0 ? k.U : -k.U;
    if (!inner) return Point{0.045, 0, 0.025, 0.3, 0, 0};
    return Point{0.015, 0, 0.025, u + k.a * s, k.b * s, k.c * s};
  });
  for (std::size_t i = 0; i < in.size(); ++i) {
    in.noise_x[i] = in.noise_y[i] = in.noise_z[i] = k.noise * k.noise;
  }
  in.noise_is_posterior = k.posterior;
  FlowOptions o;
  o.cell = 0.03;
  const auto r = ComputeFlow(in, o);
  const FlowCell& c = r.rz.cells[r.rz.Index(0, 0, 0)];
  ASSERT_TRUE(c.has_stats);
  EXPECT_EQ(c.samples, passes * run);
  EXPECT_EQ(c.passes, passes);
  EXPECT_NEAR(c.time_share, 100.0 * passes * run * dt / ((n - 1) * dt), 1e-9);
  const double e = 1e-12, s2 = (k.posterior ? -1 : 1) * k.noise * k.noise;
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(c.mean[m], 0.0, e);
  EXPECT_NEAR(c.sd[0], std::sqrt(k.a * k.a + k.U * k.U - s2), e);
  EXPECT_NEAR(c.sd[1], std::sqrt(k.b * k.b - s2), e);
  EXPECT_NEAR(c.sd[2], std::sqrt(k.c * k.c - s2), e);
  EXPECT_NEAR(c.shear[0], k.a * k.b, e);
  EXPECT_NEAR(c.shear[1], k.a * k.c, e);
  EXPECT_NEAR(c.shear[2], k.b * k.c, e);
  EXPECT_NEAR(c.k, 0.5 * (k.a * k.a + k.U * k.U + k.b * k.b + k.c * k.c - 3 * s2), e);
  // Pass means +-U: the standard error counts passes, not samples.
  EXPECT_NEAR(c.se[0], k.U / std::sqrt(passes - 1.0), e);
  EXPECT_NEAR(c.se[1], 0.0, e);
  EXPECT_NEAR(c.se[2], 0.0, e);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CellStatistics,
    ::testing::Values(StatisticCase{"independent", 0.02, 0.03, 0.05, 0.04, 0, false},
                      StatisticCase{"correlated_negative", -0.03, 0.01, 0.02, 0.01, 0, false},
                      StatisticCase{"noise_subtracted", 0.02, 0.03, 0.05, 0.04, 0.01, false},
                      StatisticCase{"posterior_variance_added", 0.02, 0.03, 0.05, 0.04, 0.01, true},
                      StatisticCase{"no_pass_spread", 0.05, 0.05, 0.05, 0.0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Samples with a stated position deviation lend their statistics to the
// cells their true position may lie in: ten records in the middle of the
// first radial cell (no deviation, vr 0.1 m/s), then ten on its outer edge
// (deviation 2 mm, vr 0.3 m/s), half of whose weight stays in the first cell.
// Counts and time shares remain those of the stated positions.
TEST(FlowFields, APositionDeviationSpreadsTheSampleOverTheCells) {
  FlowInput in = flow_test::WithVelocities(20, 0.1, [](double t) {
    return t < 0.95 ? Point{0.005, 0, 0.005, 0.1, 0, 0} : Point{0.01, 0, 0.005, 0.3, 0, 0};
  });
  in.sigma_x.assign(20, 0.0);
  in.sigma_y.assign(20, 0.0);
  in.sigma_z.assign(20, 0.0);
  for (int i = 10; i < 20; ++i) in.sigma_x[i] = in.sigma_y[i] = 0.002;
  FlowOptions o;
  o.min_samples = 1;
  const auto r = ComputeFlow(in, o);
  for (const FlowGrid* g : {&r.rz, &r.rtz}) {
    const FlowCell& inner = g->cells[g->Index(0, 0, 0)];
    const FlowCell& outer = g->cells[g->Index(1, 0, 0)];
    EXPECT_EQ(inner.samples, 10);
    EXPECT_EQ(outer.samples, 10);
    EXPECT_NEAR(inner.time_share, 50.0, 1e-9);
    // Weights 0.95 s at 0.1 m/s and 0.475 s at 0.3 m/s: two thirds and a third.
    EXPECT_NEAR(inner.mean[0], 0.1 * 2 / 3 + 0.3 / 3, 1e-6);
    EXPECT_NEAR(inner.sd[0], std::sqrt(2.0 / 9) * 0.2, 1e-6);
    EXPECT_EQ(inner.passes, 1);
    EXPECT_NEAR(outer.mean[0], 0.3, 1e-9);
    EXPECT_NEAR(outer.sd[0], 0.0, 1e-6);
  }
}

TEST(FlowFields, CellsBelowTheMinimumCountHoldNoStatistics) {
  FlowInput in = flow_test::WithVelocities(
      40, 0.1, [](double t) { return Point{t < 1.95 ? 0.005 : 0.025, 0, 0.005, 0.1, 0, 0}; });
  FlowOptions o;
  o.min_samples = 20;
  const auto r = ComputeFlow(in, o);
  const FlowCell& few = r.rz.cells[r.rz.Index(0, 0, 0)];   // records 0..19
  const FlowCell& many = r.rz.cells[r.rz.Index(2, 0, 0)];  // records 20..39
  EXPECT_EQ(few.samples, 20);
  EXPECT_TRUE(few.has_stats);
  EXPECT_EQ(many.samples, 20);
  o.min_samples = 21;
  const auto none = ComputeFlow(in, o);
  EXPECT_FALSE(none.rz.cells[none.rz.Index(0, 0, 0)].has_stats);
  EXPECT_TRUE(std::isnan(none.rz.cells[none.rz.Index(0, 0, 0)].mean[0]));
  EXPECT_GT(none.rz.cells[none.rz.Index(0, 0, 0)].time_share, 0);
}

TEST(FlowFields, SectorsStartAtThePlusXAxisCounterClockwise) {
  // One sample in the middle of each quarter, four sectors.
  FlowInput in = flow_test::WithVelocities(4, 1.0, [](double t) {
    const double th = (t + 0.5) * kPi / 2;
    return Point{0.025 * std::cos(th), 0.025 * std::sin(th), 0.015, 0, 0, 0};
  });
  FlowOptions o;
  o.sectors = 4;
  o.min_samples = 1;
  const auto r = ComputeFlow(in, o);
  ASSERT_EQ(r.rtz.sectors, 4);
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(r.rtz.cells[r.rtz.Index(2, s, 1)].samples, 1) << "sector " << s;
    EXPECT_DOUBLE_EQ(r.rtz.ThetaCentreDegrees(s), 45.0 + 90.0 * s);
  }
}

// Up and down through the plane: each period one upward crossing.
struct CirculationCase {
  const char* name;
  double period, noise_m;
  double plane;  // NaN: the median height
};

class Circulation : public ::testing::TestWithParam<CirculationCase> {};

TEST_P(Circulation, TimesAreThePeriod) {
  const CirculationCase& k = GetParam();
  const double dt = 0.1, A = 0.1, z0 = 0.25;
  const int periods = 12;
  const int n = static_cast<int>(std::lround(periods * k.period / dt));
  unsigned state = 12345;
  auto noise = [&] {  // uniform on [-1, 1): enough for a jitter about the plane
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / double(1 << 23) - 1.0;
  };
  FlowInput in = flow_test::WithVelocities(n, dt, [&](double t) {
    const double w = 2 * kPi / k.period;
    // From the bottom, so that every period completes one counted crossing.
    return Point{0.02, 0, z0 - A * std::cos(w * t) + k.noise_m * std::sqrt(3.0) * noise(),
                 0,    0, A * w * std::sin(w * t)};
  });
  FlowOptions o;
  o.plane_height = k.plane;
  const auto L = ComputeFlow(in, o).lagrangian;
  if (std::isnan(k.plane)) {
    EXPECT_NEAR(L.plane_height, z0, 0.01);
  }
  ASSERT_EQ(L.circulation.size(), static_cast<std::size_t>(periods - 1));
  const double tol = k.noise_m > 0 ? 0.1 * k.period : 1e-9;
  EXPECT_NEAR(L.mean, k.period, tol);
  EXPECT_NEAR(L.median, k.period, tol);
  long total = 0;
  for (long h : L.histogram) total += h;
  EXPECT_EQ(total, periods - 1);
  if (k.noise_m == 0) {
    // Every circulation in the bin that holds the period.
    const auto bin = static_cast<std::size_t>(k.period / L.bin_width);
    ASSERT_LT(bin, L.histogram.size());
    EXPECT_EQ(L.histogram[bin], periods - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Circulation,
                         ::testing::Values(CirculationCase{"median_plane", 4.2, 0, NAN},
                                           CirculationCase{"given_plane", 6.3, 0, 0.3},
                                           CirculationCase{"noisy_slow_crossings", 20.0, 0.002,
                                                           NAN}),
                         [](const auto& info) { return std::string(info.param.name); });

// z = z0 - A cos(w t), finely sampled over whole periods: the time a height
// cell holds is the arcsine law's, the mean vertical velocity 0 (as much up
// as down), and its deviation w sqrt(A^2 - <(z - z0)^2>) over the cell.
TEST(FlowFields, VerticalOscillationFollowsTheArcsineLaw) {
  const double A = 0.05, z0 = 0.15, period = 4.0, dt = 0.001, w = 2 * kPi / period;
  const int periods = 10;
  const int n = static_cast<int>(std::lround(periods * period / dt)) + 1;
  FlowInput in = flow_test::WithVelocities(n, dt, [&](double t) {
    return Point{0.02, 0, z0 - A * std::cos(w * t), 0, 0, A * w * std::sin(w * t)};
  });
  const auto r = ComputeFlow(in, FlowOptions{});
  const FlowGrid& g = r.rz;
  double total = 0;
  int cells = 0;
  for (int iz = 0; iz < g.nz; ++iz) {
    const FlowCell& c = g.cells[g.Index(2, 0, iz)];
    if (c.samples == 0) continue;
    const double lo = std::clamp((iz * g.cell - z0) / A, -1.0, 1.0);
    const double hi = std::clamp(((iz + 1) * g.cell - z0) / A, -1.0, 1.0);
    SCOPED_TRACE("cell z " + std::to_string(iz));
    const double share = 100 * (std::asin(hi) - std::asin(lo)) / kPi;
    EXPECT_NEAR(c.time_share, share, 0.002 * 100);
    total += c.time_share;
    // (The turning points' records may round into the cells beyond them.)
    if (!c.has_stats || hi - lo < 0.1) continue;
    ++cells;
    // <(z - z0)^2> over the cell's time, u = (z - z0) / A = -cos(phase):
    // the integral of u^2 / sqrt(1 - u^2) is (asin u - u sqrt(1 - u^2)) / 2.
    auto F = [](double u) { return 0.5 * (std::asin(u) - u * std::sqrt(1 - u * u)); };
    const double u2 = (F(hi) - F(lo)) / (std::asin(hi) - std::asin(lo));
    EXPECT_NEAR(c.mean[2], 0.0, 0.005 * A * w);
    EXPECT_NEAR(c.sd[2], w * A * std::sqrt(1 - u2), 0.01 * A * w);
    EXPECT_NEAR(c.k, 0.5 * c.sd[2] * c.sd[2], 1e-15);
    // Once up and once down each period, but where the path turns.
    if (lo > -1 && hi < 1) {
      EXPECT_EQ(c.passes, 2 * periods);
    }
  }
  EXPECT_EQ(cells, 10);
  EXPECT_NEAR(total, 100.0, 1e-9);
  // And the circulation time is the period.
  ASSERT_EQ(r.lagrangian.circulation.size(), static_cast<std::size_t>(periods - 1));
  EXPECT_NEAR(r.lagrangian.mean, period, 1e-6);
}

TEST(FlowFields, WallShareAndMeanSpeed) {
  // Alternately 7.5 mm from the wall and far from it, at the base.
  const double wall = rpt::reconstruction::ResponseModel::WallRadius(0.0);
  FlowInput in = flow_test::WithVelocities(101, 0.1, [&](double t) {
    const bool near = static_cast<int>(t / 0.1 + 0.5) % 2 == 0;
    return Point{near ? wall - 0.0075 : 0.01, 0, 0.0, 0.03, 0.04, 0};
  });
  const auto L = ComputeFlow(in, FlowOptions{}).lagrangian;
  // 51 records near (the two ends among them, half weight each) of 101.
  EXPECT_NEAR(L.wall_share, 100.0 * 50 / 100, 1e-9);
  EXPECT_NEAR(L.mean_speed, 0.05, 1e-12);
  EXPECT_NEAR(L.rms_speed, 0.05, 1e-12);
}

TEST(FlowFields, OptionsOutOfRangeAreRefusedByName) {
  struct Case {
    FlowOptions o;
    const char* message;
  };
  FlowOptions cell0, sectors0, min0, plane;
  cell0.cell = 0;
  sectors0.sectors = 0;
  min0.min_samples = 0;
  plane.plane_height = INFINITY;
  for (const Case& c : {Case{cell0, "--cell must be above 0 m and at most 10 m"},
                        Case{sectors0, "--sectors must be from 1 to 3600"},
                        Case{min0, "--min-samples must be at least 1"},
                        Case{plane, "--plane-height must be a finite height in m"}}) {
    try {
      rpt::flow::ValidateFlowOptions(c.o);
      ADD_FAILURE() << c.message;
    } catch (const rpt::Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(FlowFields, AGridTooFineForThePathIsRefused) {
  FlowInput in =
      flow_test::WithVelocities(3, 1.0, [](double t) { return Point{t * 50, 0, t * 50, 1, 0, 1}; });
  FlowOptions o;
  o.cell = 0.001;
  EXPECT_THROW(ComputeFlow(in, o), rpt::Error);
}

}  // namespace
