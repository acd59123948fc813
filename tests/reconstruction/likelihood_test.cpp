// The likelihood reconstruction on a synthetic calibration: a smooth
// response with a step at each detector's near-axis cylinder, written as the
// grid and twelve simulated-count files, so the response model is built
// through its real reader.

#include "reconstruction/likelihood.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/frame.h"
#include "reconstruction/accuracy.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_fit.h"
#include "reconstruction/coordinate_file.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/method.h"
#include "reconstruction/trajectory_fit.h"
#include "reconstruction/velocity_file.h"
#include "synthetic_map.h"
#include "util/error.h"
#include "util/vessel.h"

namespace rpt::reconstruction {
namespace {

constexpr double kActivity = 100 * 37000.0;

std::array<std::array<double, 3>, 12> Layout() {
  std::array<std::array<double, 3>, 12> det;
  const double heights[4] = {0.05, 0.12, 0.19, 0.26};
  for (int h = 0; h < 4; ++h) {
    for (int a = 0; a < 3; ++a) {
      const double ang = a * 2.0 * M_PI / 3.0;
      det[h * 3 + a] = {0.2 * std::cos(ang), 0.2 * std::sin(ang), heights[h]};
    }
  }
  return det;
}

// Efficiency of detector d at p: inverse square with attenuation, three
// times larger within the crystal's radius of the detector axis.
double TrueEfficiency(int d, double x, double y, double z) {
  const auto det = Layout()[d];
  const double dx = x - det[0], dy = y - det[1], dz = z - det[2];
  const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  const auto f = montecarlo::BuildFrame(det[0], det[1], det[2], x, y, z);
  const double step = f.rho <= montecarlo::kCrystalRadius ? 3.0 : 1.0;
  return 2e-5 * step * std::exp(-4.0 * dist) / (dist * dist);
}

class LikelihoodTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder per process: CTest runs the tests of this suite in parallel.
    dir_ = std::filesystem::temp_directory_path() /
           ("rpt_rc_likelihood_model_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const auto grid = testing::CalibrationGrid();
    {
      std::FILE* f = std::fopen((dir_ / "GCoordinate.txt").c_str(), "w");
      std::fprintf(f, "%s%10s%11s%13s%13s\n\n", "Point", "Radius", "X", "Y", "Z");
      for (size_t i = 0; i < grid.size(); ++i) {
        const auto& g = grid[i];
        std::fprintf(f, "%5d  %+1.8f  %+1.8f  %+1.8f  %+1.8f \n", static_cast<int>(i + 1),
                     std::hypot(g.x, g.y), g.x, g.y, g.z);
      }
      std::fclose(f);
    }
    ResponseInputs in;
    in.grid_path = (dir_ / "GCoordinate.txt").string();
    in.detectors = Layout();
    for (int d = 0; d < 12; ++d) {
      char name[32];
      std::snprintf(name, sizeof name, "MCSimSen%02d.txt", d + 1);
      in.count_paths[d] = (dir_ / name).string();
      in.dead_time_s[d] = 1e-6;
      std::FILE* f = std::fopen(in.count_paths[d].c_str(), "w");
      std::fprintf(f, "%8s%13s%13s%25s%13s\n\n", "X", "Y", "Z", "Efficiency", "Counts");
      for (const auto& g : grid) {
        // Coordinates as the grid file rounds them.
        char buf[64];
        double x, y, z;
        std::snprintf(buf, sizeof buf, "%+1.8f %+1.8f %+1.8f", g.x, g.y, g.z);
        std::sscanf(buf, "%lf %lf %lf", &x, &y, &z);
        const double e = TrueEfficiency(d, x, y, z);
        const double t = 0.96 * kActivity * 0.52762443 * e;
        std::fprintf(f, "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n", x, y, z, e,
                     t / (1e-6 * t + 1.0));
      }
      std::fclose(f);
    }
    inputs_ = in;
    model_ = new ResponseModel(ResponseModel::Build(in));
  }
  static void TearDownTestSuite() {
    delete model_;
    std::filesystem::remove_all(dir_);
  }

  // Noise-free expected counts of a tracer standing at p for `seconds`.
  static SampleCounts Expected(double x, double y, double z, double seconds) {
    SampleCounts s;
    s.duration_s = seconds;
    for (int d = 0; d < 12; ++d)
      s.n[d] = seconds * model_->Rate(d, kActivity, TrueEfficiency(d, x, y, z), nullptr);
    return s;
  }

  static inline std::filesystem::path dir_;
  static inline ResponseInputs inputs_;
  static inline ResponseModel* model_ = nullptr;
};

TEST_F(LikelihoodTest, RecoversPositionsFromNoiseFreeCountsBothVariants) {
  struct Case {
    const char* where;
    double x, y, z;
  };
  const Case cases[] = {
      {"near the vessel axis", 0.002, -0.001, 0.15},
      {"near the wall", -0.09, 0.05, 0.2},
      {"inside detector 4's near-axis cylinder", 0.06, 0.015, 0.125},
      {"just outside it", 0.06, 0.03, 0.125},
      {"low in the vessel", 0.02, 0.03, 0.02},
      // on the wall, where the grid's rounded outer nodes lie just outside
      {"on the wall", ResponseModel::WallRadius(0.18) * std::cos(0.3),
       ResponseModel::WallRadius(0.18) * std::sin(0.3), 0.18},
  };
  for (bool absolute : {true, false}) {
    LikelihoodOptions o;
    o.absolute = absolute;
    o.activity_bq = kActivity;
    LikelihoodEstimator est(*model_, o);
    for (const Case& c : cases) {
      const PositionEstimate e = est.Estimate(Expected(c.x, c.y, c.z, 100.0));
      ASSERT_TRUE(e.ok) << c.where;
      const double err = std::hypot(e.x - c.x, e.y - c.y, e.z - c.z);
      EXPECT_LT(err, 3e-4) << c.where << (absolute ? " (absolute)" : " (free scale)");
    }
  }
}

TEST_F(LikelihoodTest, PosteriorMeanOfATracerAtTheWallLiesInside) {
  // Half the posterior of a tracer on the wall lies outside the vessel,
  // where the tracer cannot be: its mean lies inside, the maximum on the wall.
  const double z = 0.18, R = ResponseModel::WallRadius(z);
  const SampleCounts s = Expected(R * std::cos(1.0), R * std::sin(1.0), z, 0.1);
  for (bool absolute : {true, false}) {
    LikelihoodOptions o;
    o.absolute = absolute;
    o.activity_bq = kActivity;
    const PositionEstimate mean = LikelihoodEstimator(*model_, o).Estimate(s);
    o.posterior_mean = false;
    const PositionEstimate max = LikelihoodEstimator(*model_, o).Estimate(s);
    ASSERT_TRUE(mean.ok && max.ok);
    const double sigma_r = std::sqrt(max.covariance[0] * std::cos(1.0) * std::cos(1.0) +
                                     max.covariance[4] * std::sin(1.0) * std::sin(1.0) +
                                     2 * max.covariance[1] * std::cos(1.0) * std::sin(1.0));
    EXPECT_NEAR(std::hypot(max.x, max.y), R, 0.1 * sigma_r);
    EXPECT_LT(std::hypot(mean.x, mean.y), R - 0.3 * sigma_r);
    EXPECT_NEAR(mean.z, max.z, sigma_r);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(mean.covariance[i], max.covariance[i]);
  }
}

TEST_F(LikelihoodTest, TracerAtAWallNodeRoundedOutsideTheWallGetsAPosition) {
  // The grid file's rounding puts some wall nodes a hair outside the wall; a
  // tracer there once ended its search on a point without any information
  // across the wall and was reported as having no position.
  int tried = 0;
  for (int j = 0; j < ResponseModel::kNodes && tried < 20; ++j) {
    const double x = model_->NodeX(j), y = model_->NodeY(j), z = model_->NodeZ(j);
    if (!(std::hypot(x, y) > ResponseModel::WallRadius(z))) continue;
    ++tried;
    for (bool absolute : {true, false}) {
      LikelihoodOptions o;
      o.absolute = absolute;
      o.activity_bq = kActivity;
      o.posterior_mean = false;  // the maximum alone: no further start to fall back on
      const PositionEstimate e = LikelihoodEstimator(*model_, o).Estimate(Expected(x, y, z, 1.0));
      ASSERT_TRUE(e.ok) << "node " << j << (absolute ? " (absolute)" : " (free scale)");
      EXPECT_LT(std::hypot(e.x - x, e.y - y, e.z - z), 0.005) << "node " << j;
    }
  }
  EXPECT_GT(tried, 0);
}

TEST_F(LikelihoodTest, FreeActivityCountsThroughTheDeadTimeLaw) {
  // Without dead time the maximum depends on the relative counts alone (the
  // posterior mean does not: more counts, a narrower posterior). With it, the
  // fitted activity counts through the law: noise-free counts of a tracer
  // near a detector, at several activities, put the maximum on the tracer,
  // where a linear scale would place it away from the detector.
  ResponseInputs linear_in = inputs_;
  linear_in.dead_time_s.fill(0.0);
  const ResponseModel linear = ResponseModel::Build(linear_in);
  LikelihoodOptions o;
  o.posterior_mean = false;
  {
    LikelihoodEstimator est(linear, o);
    SampleCounts s = Expected(0.03, -0.02, 0.1, 1.0);
    const PositionEstimate a = est.Estimate(s);
    for (double& n : s.n) n *= 7.0;
    const PositionEstimate b = est.Estimate(s);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
    EXPECT_NEAR(a.z, b.z, 1e-6);
    // Seven times the counts: seven times the information.
    EXPECT_NEAR(a.covariance[0] / b.covariance[0], 7.0, 1e-3);
  }
  const double p[3] = {0.06, 0.03, 0.125};  // 14 cm from detector 4, beside its axis
  for (double factor : {4.0, 10.0}) {
    SampleCounts s;
    s.duration_s = 1.0;
    for (int d = 0; d < 12; ++d)
      s.n[d] = model_->Rate(d, factor * kActivity, TrueEfficiency(d, p[0], p[1], p[2]), nullptr);
    const PositionEstimate law = LikelihoodEstimator(*model_, o).Estimate(s);
    const PositionEstimate scaled = LikelihoodEstimator(linear, o).Estimate(s);
    ASSERT_TRUE(law.ok && scaled.ok);
    const double law_error = std::hypot(law.x - p[0], law.y - p[1], law.z - p[2]);
    const double scaled_error = std::hypot(scaled.x - p[0], scaled.y - p[1], scaled.z - p[2]);
    EXPECT_LT(law_error, 3e-4) << "activity x" << factor;
    EXPECT_GT(scaled_error, 3 * law_error) << "activity x" << factor << ": " << law_error;
  }
}

TEST_F(LikelihoodTest, GridSearchEqualsItsLiteralReference) {
  std::mt19937_64 rng(3);
  for (bool absolute : {true, false}) {
    LikelihoodOptions o;
    o.absolute = absolute;
    o.activity_bq = kActivity;
    GridTables tables(*model_, o);
    for (int i = 0; i < 200; ++i) {
      std::uniform_real_distribution<double> U(0, 1);
      const double z = 0.01 + 0.28 * U(rng), r = 0.9 * ResponseModel::WallRadius(z) * U(rng);
      const double a = 6.28 * U(rng);
      SampleCounts s = Expected(r * std::cos(a), r * std::sin(a), z, 0.1);
      for (double& n : s.n) n = static_cast<double>(std::poisson_distribution<int>(n)(rng));
      ASSERT_EQ(tables.Search(s), LiteralGridSearch(tables, s)) << "sample " << i;
      // The best 16 nodes, all or within 3 of the best: every score in grid
      // order, sorted best first, equal scores keeping grid order.
      std::vector<std::pair<double, int>> all;
      for (int j = 0; j < ResponseModel::kNodes; ++j) all.push_back({tables.NodeScore(s, j), j});
      std::stable_sort(all.begin(), all.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const double window : {static_cast<double>(INFINITY), 3.0}) {
        GridTables::NodeScoreList top;
        ASSERT_EQ(tables.SearchTop(s, 16, &top, window), all[0].second);
        size_t expected = 0;
        while (expected < 16 && all[expected].first > all[0].first - window) ++expected;
        ASSERT_EQ(top.size(), expected) << "window " << window;
        for (size_t r = 0; r < expected; ++r) ASSERT_EQ(top[r].node, all[r].second) << "rank " << r;
      }
    }
  }
}

TEST_F(LikelihoodTest, FisherMatrixMatchesFiniteDifferences) {
  for (bool absolute : {true, false}) {
    LikelihoodOptions o;
    o.absolute = absolute;
    o.activity_bq = kActivity;
    LikelihoodEstimator est(*model_, o);
    const SampleCounts s = Expected(0.02, 0.01, 0.14, 1.0);
    const double p[3] = {0.021, 0.012, 0.139};
    double F[9];
    est.Evaluate(s, p, nullptr, F);
    // Expected information: the negative Hessian of the expected
    // log-likelihood, at the counts expected at p itself.
    SampleCounts at_p;
    at_p.duration_s = 1.0;
    Values12 e;
    model_->Efficiencies(p[0], p[1], p[2], &e, nullptr);
    for (int d = 0; d < 12; ++d) at_p.n[d] = model_->Rate(d, kActivity, e[d], nullptr);
    const double h = 2e-4;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        auto L = [&](double di, double dj) {
          double q[3] = {p[0], p[1], p[2]};
          q[i] += di;
          q[j] += dj;
          return est.Evaluate(at_p, q, nullptr, nullptr);
        };
        const double hess = (L(h, h) - L(h, -h) - L(-h, h) + L(-h, -h)) / (4 * h * h);
        EXPECT_NEAR(-hess, F[3 * i + j], 2e-2 * std::abs(F[4 * i]) + 1e-3)
            << "entry " << i << j << (absolute ? " absolute" : " free scale");
      }
    }
  }
}

TEST_F(LikelihoodTest, EfficienciesWithoutGradientAreTheSameBits) {
  // The climb decides its trial points by the values alone and takes the
  // gradient only at the one it keeps: both must be the same numbers, on
  // either side of every detector's near-axis cylinder, on the vessel axis,
  // at the wall, the floor and the top of the calibrated volume.
  const double top = model_->top();
  int near_axis = 0;
  for (double z : {0.0, 0.037, 0.1, 0.163, top}) {
    for (double f : {0.0, 0.3, 0.7, 1.0}) {
      for (int k = 0; k < 12; ++k) {
        const double r = f * rpt::vessel::WallRadius(z), a = 0.53 * k;
        const double p[3] = {r * std::cos(a), r * std::sin(a), z};
        Values12 with, without;
        Gradients12 g;
        model_->Efficiencies(p[0], p[1], p[2], &with, &g);
        model_->Efficiencies(p[0], p[1], p[2], &without, nullptr);
        for (int d = 0; d < 12; ++d) {
          near_axis += model_->NearAxis(d, p[0], p[1], p[2]);
          ASSERT_EQ(with[d], without[d])
              << "detector " << d + 1 << " at " << p[0] << ", " << p[1] << ", " << p[2];
        }
      }
    }
  }
  EXPECT_GT(near_axis, 0);
}

TEST_F(LikelihoodTest, BlendedEfficienciesAreTheExactStepAtWidthZeroAndSmoothOtherwise) {
  // Inside detector 4's near-axis cylinder, on its edge, and just outside;
  // off the lattice's levels, where cubic interpolation has a kink.
  const double points[][3] = {
      {0.0603, 0.0151, 0.1237}, {0.0602, 0.0127, 0.1212}, {0.0601, 0.0303, 0.1263}};
  for (const auto& p : points) {
    Values12 e0, e1;
    Gradients12 g0, g1;
    model_->Efficiencies(p[0], p[1], p[2], &e0, &g0);
    model_->BlendedEfficiencies(p[0], p[1], p[2], 0.0, &e1, &g1);
    EXPECT_EQ(e0, e1);
    EXPECT_EQ(g0, g1);
    // The blend's gradient against central differences, where the blend
    // weight itself varies fastest.
    const double width = 0.005, h = 1e-6;
    model_->BlendedEfficiencies(p[0], p[1], p[2], width, &e1, &g1);
    for (int c = 0; c < 3; ++c) {
      double q[3] = {p[0], p[1], p[2]};
      Values12 up, down;
      q[c] += h;
      model_->BlendedEfficiencies(q[0], q[1], q[2], width, &up, nullptr);
      q[c] -= 2 * h;
      model_->BlendedEfficiencies(q[0], q[1], q[2], width, &down, nullptr);
      for (int d = 0; d < 12; ++d) {
        const double fd = (up[d] - down[d]) / (2 * h);
        EXPECT_NEAR(g1[d][c], fd, 1e-4 * std::abs(e1[d]) / 0.01)
            << "detector " << d + 1 << " axis " << c;
      }
    }
  }
}

TEST_F(LikelihoodTest, TrajectoryFitFollowsAStraightPath) {
  // 60 samples of 0.1 s along a straight line at about 1 cm/s, counts integrated
  // over each interval (fine midpoint rule), no noise.
  std::vector<SampleCounts> samples;
  std::vector<std::array<double, 3>> mids;
  const double T = 0.1;
  auto path = [](double t) {
    return std::array<double, 3>{-0.03 + 0.01 * t, 0.01 + 0.005 * t, 0.12 + 0.003 * t};
  };
  for (int k = 0; k < 60; ++k) {
    SampleCounts s;
    s.duration_s = T;
    for (int q = 0; q < 50; ++q) {
      const auto p = path(k * T + (q + 0.5) * T / 50);
      for (int d = 0; d < 12; ++d)
        s.n[d] += T / 50 * model_->Rate(d, kActivity, TrueEfficiency(d, p[0], p[1], p[2]), nullptr);
    }
    samples.push_back(s);
    mids.push_back(path((k + 0.5) * T));
  }
  LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  LikelihoodEstimator est(*model_, o);
  const auto start = EstimateAll(est, samples);
  TrajectoryInfo info;
  const auto fit = FitTrajectory(est, samples, start, &info);
  ASSERT_EQ(fit.size(), samples.size());
  for (size_t k = 0; k < fit.size(); ++k) {
    ASSERT_TRUE(fit[k].ok) << k;
    EXPECT_LT(std::hypot(fit[k].x - mids[k][0], fit[k].y - mids[k][1], fit[k].z - mids[k][2]), 5e-4)
        << "sample " << k;
  }
  EXPECT_GT(info.q, 0);
  // Every per-sample climb and both priors' fits settle well within their caps.
  FitTally tally;
  for (const PositionEstimate& e : start) tally.Add(e.fit);
  EXPECT_EQ(tally.converged, 60) << Describe(tally);
  for (const int order : {2, 3}) {
    TrajectoryInfo one;
    FitTrajectory(est, samples, start, &one, order);
    EXPECT_EQ(one.status.termination, Termination::kConverged)
        << "order " << order << ": " << Describe(one.status);
  }
}

// On a straight path at constant velocity, which both priors represent
// exactly, the fitted velocity is the path's, it is the derivative of the
// fitted positions (the central difference of evenly spaced neighbours,
// the one-sided parabola at the ends), and its deviation is positive.
TEST_F(LikelihoodTest, TrajectoryVelocityIsTheFittedPathsDerivative) {
  const double T = 0.1, v[3] = {0.01, -0.005, 0.003};
  auto path = [&](double t) {
    return std::array<double, 3>{-0.03 + v[0] * t, 0.02 + v[1] * t, 0.11 + v[2] * t};
  };
  std::vector<SampleCounts> samples;
  for (int k = 0; k < 40; ++k) {
    SampleCounts s;
    s.duration_s = T;
    for (int q = 0; q < 50; ++q) {
      const auto p = path(k * T + (q + 0.5) * T / 50);
      for (int d = 0; d < 12; ++d)
        s.n[d] += T / 50 * model_->Rate(d, kActivity, TrueEfficiency(d, p[0], p[1], p[2]), nullptr);
    }
    samples.push_back(s);
  }
  LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  LikelihoodEstimator est(*model_, o);
  const auto fit = FitTrajectory(est, samples, EstimateAll(est, samples));
  const int K = static_cast<int>(fit.size());
  for (int k = 0; k < K; ++k) {
    ASSERT_TRUE(fit[k].has_velocity) << k;
    for (int c = 0; c < 3; ++c) {
      auto pos = [&](int j) { return c == 0 ? fit[j].x : c == 1 ? fit[j].y : fit[j].z; };
      const double derivative = k == 0 ? (-3 * pos(0) + 4 * pos(1) - pos(2)) / (2 * T)
                                : k == K - 1
                                    ? (pos(K - 3) - 4 * pos(K - 2) + 3 * pos(K - 1)) / (2 * T)
                                    : (pos(k + 1) - pos(k - 1)) / (2 * T);
      EXPECT_NEAR(fit[k].velocity[c], derivative, 1e-9) << "sample " << k << " axis " << c;
      EXPECT_NEAR(fit[k].velocity[c], v[c], 2e-3) << "sample " << k << " axis " << c;
      EXPECT_GT(fit[k].velocity_sigma[c], 0) << "sample " << k << " axis " << c;
    }
  }
}

// The per-sample climb says how it ended: settled within its cap, cut at the
// cap, or not run for a sample without counts.
TEST_F(LikelihoodTest, PerSampleFitsSayHowTheyEnded) {
  const SampleCounts counted = Expected(0.013, -0.021, 0.137, 1.0);
  const struct {
    int max_iterations;
    bool counts;
    Termination termination;
  } cases[] = {{25, true, Termination::kConverged},
               {1, true, Termination::kIterationCap},
               {25, false, Termination::kFellBack}};
  for (const auto& c : cases) {
    LikelihoodOptions o;
    o.absolute = true;
    o.activity_bq = kActivity;
    o.max_iterations = c.max_iterations;
    const PositionEstimate e =
        LikelihoodEstimator(*model_, o).Estimate(c.counts ? counted : SampleCounts{});
    EXPECT_EQ(e.fit.termination, c.termination) << Describe(e.fit);
    if (c.termination == Termination::kConverged) {
      EXPECT_GT(e.fit.iterations, 1);
      EXPECT_LT(e.fit.iterations, c.max_iterations);
    }
    if (c.termination == Termination::kIterationCap) {
      EXPECT_EQ(e.fit.iterations, 1);
    }
    EXPECT_EQ(e.ok, c.counts);
  }
}

// Runs the trajectory fit cannot take fall back to the per-sample positions
// and say why.
TEST_F(LikelihoodTest, TrajectoryFallsBackAndSaysWhy) {
  LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  LikelihoodEstimator est(*model_, o);
  const SampleCounts counted = Expected(0.01, 0.02, 0.1, 1.0);
  SampleCounts timeless = counted;
  timeless.duration_s = 0;
  const struct {
    std::vector<SampleCounts> samples;
    const char* why;
  } cases[] = {
      {std::vector<SampleCounts>(4, counted), "fewer than 5 samples"},
      {{counted, counted, timeless, counted, counted}, "a sample without counting time"},
      {std::vector<SampleCounts>(5, SampleCounts{}), "no sample has a position"},
  };
  for (const auto& c : cases) {
    const auto start = EstimateAll(est, c.samples);
    TrajectoryInfo info;
    const auto fit = FitTrajectory(est, c.samples, start, &info);
    EXPECT_EQ(info.status.termination, Termination::kFellBack) << c.why;
    EXPECT_NE(Describe(info.status).find(c.why), std::string::npos) << Describe(info.status);
    ASSERT_EQ(fit.size(), start.size());
    for (size_t k = 0; k < fit.size(); ++k) EXPECT_EQ(fit[k].x, start[k].x);
  }
}

TEST_F(LikelihoodTest, TrajectoryPriorFollowsTheKindOfMotion) {
  // Poisson counts of 0.1 s samples along two paths: a smoothly turning
  // circle, whose acceleration changes gently, which the jerk prior (order
  // 3) follows better, and a zigzag whose velocity reverses every half
  // second, a corner only the acceleration prior (order 2) allows. Left to
  // choose, the fit must take the better prior on each.
  struct Case {
    const char* name;
    std::function<std::array<double, 3>(double)> path;
    int better;
  };
  const Case cases[] = {
      {"circle",
       [](double t) {
         return std::array<double, 3>{0.04 * std::cos(t), 0.04 * std::sin(t), 0.15};
       },
       3},
      {"zigzag",
       [](double t) {
         const double u = std::fmod(t, 1.0), tri = u < 0.5 ? u : 1.0 - u;  // 0 .. 0.5
         return std::array<double, 3>{-0.03 + 0.06 * tri, 0.02, 0.12 + 0.002 * t};
       },
       2},
  };
  std::mt19937_64 rng(8);
  for (const Case& c : cases) {
    const double T = 0.1;
    const int K = 300;
    std::vector<SampleCounts> samples;
    for (int k = 0; k < K; ++k) {
      SampleCounts s;
      s.duration_s = T;
      for (int q = 0; q < 20; ++q) {
        const auto p = c.path(k * T + (q + 0.5) * T / 20);
        for (int d = 0; d < 12; ++d)
          s.n[d] +=
              T / 20 * model_->Rate(d, kActivity, TrueEfficiency(d, p[0], p[1], p[2]), nullptr);
      }
      for (double& n : s.n) n = static_cast<double>(std::poisson_distribution<long>(n)(rng));
      samples.push_back(s);
    }
    LikelihoodOptions o;
    o.absolute = true;
    o.activity_bq = kActivity;
    LikelihoodEstimator est(*model_, o);
    const auto start = EstimateAll(est, samples);
    double err[4] = {0, 0, 0, 0};  // by order; [0] the fit's own choice
    TrajectoryInfo chosen;
    for (int order : {0, 2, 3}) {
      TrajectoryInfo info;
      const auto fit = FitTrajectory(est, samples, start, &info, order);
      ASSERT_EQ(info.order, order == 0 ? info.order : order) << c.name;
      if (order == 0) chosen = info;
      for (int k = 0; k < K; ++k) {
        const auto m = c.path((k + 0.5) * T);
        err[order] += std::hypot(fit[k].x - m[0], fit[k].y - m[1], fit[k].z - m[2]) / K;
      }
    }
    const int worse = c.better == 2 ? 3 : 2;
    EXPECT_LT(err[c.better], err[worse]) << c.name;
    EXPECT_EQ(chosen.order, c.better) << c.name;
    EXPECT_EQ(err[0], err[c.better]) << c.name;
  }
}

TEST_F(LikelihoodTest, RunWritesCoordinatesAndFlagsASampleWithoutCounts) {
  const std::string counts = (dir_ / "counts.txt").string();
  {
    std::FILE* f = std::fopen(counts.c_str(), "w");
    std::fprintf(f, "%11s", "Time");
    for (int d = 1; d <= 12; ++d) std::fprintf(f, "%8s", ("S" + std::to_string(d)).c_str());
    std::fprintf(f, "\n\n");
    const SampleCounts s = Expected(0.01, 0.02, 0.1, 1.0);
    for (int r = 0; r < 3; ++r) {
      std::fprintf(f, "%2d %s %2d %s %2d %s %3d   ", 10, ":", 15, ":", 10 + r, ":", 0);
      for (int d = 0; d < 12; ++d) std::fprintf(f, " %6d ", r == 1 ? 0 : static_cast<int>(s.n[d]));
      std::fprintf(f, "\n");
    }
    std::fclose(f);
  }
  LikelihoodJob job;
  job.count_path = counts;
  job.coordinate_path = (dir_ / "coords.txt").string();
  const LikelihoodRunResult r = ReconstructLikelihood(*model_, job);
  EXPECT_EQ(r.records, 3);
  EXPECT_EQ(r.failed, 1);
  const auto coords = ReadCoordinatePoints(job.coordinate_path);
  const auto sigma = ReadUncertaintyFile(r.uncertainty_path);
  ASSERT_EQ(coords.size(), 3u);
  ASSERT_EQ(sigma.size(), 3u);
  EXPECT_FALSE(sigma[0].failed);
  EXPECT_TRUE(sigma[1].failed);
  EXPECT_EQ(sigma[1].sigma[0], 0.0);
  // The failed sample keeps the previous position.
  EXPECT_EQ(coords[1].p, coords[0].p);
  EXPECT_NEAR(coords[0].p[0], 0.01, 2e-3);
  std::ifstream in(r.uncertainty_path);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header,
            "      Time             Sampling Time            SX        SY        SZ       RXY      "
            " RXZ       RYZ  Flag Reason");
  std::ifstream cin(job.coordinate_path);
  std::string line;
  std::getline(cin, line);
  std::getline(cin, line);
  std::getline(cin, line);
  EXPECT_EQ(line.substr(0, 36), "10 : 15 : 10 :   0        0 :   0   ");
}

// A trajectory run writes the velocity companion record for record with the
// coordinate file's time fields and the uncertainty file's flag; a run
// without the trajectory fit writes none.
TEST_F(LikelihoodTest, TrajectoryRunWritesTheVelocityCompanion) {
  const std::string counts = (dir_ / "counts.txt").string();
  {
    std::FILE* f = std::fopen(counts.c_str(), "w");
    std::fprintf(f, "%11s", "Time");
    for (int d = 1; d <= 12; ++d) std::fprintf(f, "%8s", ("S" + std::to_string(d)).c_str());
    std::fprintf(f, "\n\n");
    for (int r = 0; r < 7; ++r) {
      const SampleCounts s = Expected(0.01 + 0.002 * r, 0.02, 0.1, 1.0);
      std::fprintf(f, "%2d %s %2d %s %2d %s %3d   ", 10, ":", 15, ":", 10 + r, ":", 0);
      for (int d = 0; d < 12; ++d) std::fprintf(f, " %6d ", r == 3 ? 0 : static_cast<int>(s.n[d]));
      std::fprintf(f, "\n");
    }
    std::fclose(f);
  }
  LikelihoodJob job;
  job.count_path = counts;
  job.coordinate_path = (dir_ / "plain.txt").string();
  EXPECT_EQ(ReconstructLikelihood(*model_, job).velocity_path, "");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "plain_Velocity.txt"));

  job.coordinate_path = (dir_ / "path.txt").string();
  job.trajectory = true;
  const LikelihoodRunResult r = ReconstructLikelihood(*model_, job);
  EXPECT_EQ(r.velocity_path, (dir_ / "path_Velocity.txt").string());
  const auto sigma = ReadUncertaintyFile(r.uncertainty_path);
  const auto vel = ReadVelocityFile(r.velocity_path);
  ASSERT_EQ(vel.size(), 7u);
  for (size_t k = 0; k < vel.size(); ++k) {
    EXPECT_EQ(vel[k].failed, sigma[k].failed) << k;
    EXPECT_EQ(vel[k].second, 10 + static_cast<int>(k));
    for (int c = 0; c < 3; ++c) {
      if (vel[k].failed) {
        EXPECT_EQ(vel[k].v[c], 0.0);
        EXPECT_EQ(vel[k].sigma[c], 0.0);
      } else {
        EXPECT_GT(vel[k].sigma[c], 0.0) << k;
      }
    }
  }
  // A flagged record (no position, or no velocity) is written with zeros and
  // flag 1, whatever its row holds.
  {
    const std::string path = (dir_ / "rows.txt").string();
    CoordinateSet set(path);
    set.AddCompanion(VelocityCompanion(path));
    CoordinateRow row;
    row.has_velocity = true;
    row.velocity = {0.5, -0.25, 0.125};
    row.velocity_sigma = {0.01, 0.02, 0.03};
    set.Add(row);
    row.fitted = false;
    set.Add(row);
    row.fitted = true;
    row.has_velocity = false;
    set.Add(row);
    set.Commit();
    const auto rows = ReadVelocityFile(VelocityFileName(path));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[0].failed);
    EXPECT_EQ(rows[0].v[1], -0.25);
    EXPECT_EQ(rows[0].sigma[2], 0.03);
    for (int k : {1, 2}) {
      EXPECT_TRUE(rows[k].failed) << k;
      EXPECT_EQ(rows[k].v[0], 0.0) << k;
      EXPECT_EQ(rows[k].sigma[0], 0.0) << k;
    }
  }
  // The format: the header line and every record's time fields exactly as
  // the coordinate file's.
  std::ifstream vin(r.velocity_path), cin(job.coordinate_path);
  std::string vline, cline;
  std::getline(vin, vline);
  EXPECT_EQ(vline,
            "      Time             Sampling Time            VX        VY        VZ       SVX      "
            " SVY       SVZ  Flag");
  std::getline(vin, vline);
  std::getline(cin, cline);
  std::getline(cin, cline);
  EXPECT_EQ(vline, "");
  while (std::getline(cin, cline)) {
    ASSERT_TRUE(std::getline(vin, vline));
    EXPECT_EQ(vline.substr(0, 34), cline.substr(0, 34));
    EXPECT_EQ(vline.size(), 34u + 71) << vline;
  }
  EXPECT_FALSE(std::getline(vin, vline));
}

TEST_F(LikelihoodTest, SimulatedCountFileOffTheGridIsRefusedWithItsLine) {
  ResponseInputs in = inputs_;
  const std::string bad = (dir_ / "bad.txt").string();
  std::filesystem::copy_file(in.count_paths[4], bad,
                             std::filesystem::copy_options::overwrite_existing);
  {
    std::fstream f(bad, std::ios::in | std::ios::out);
    f.seekp(0, std::ios::end);
  }
  // Replace line 5 (third record) with a point that is not on the grid.
  std::ifstream src(bad);
  std::string text, l;
  int n = 0;
  while (std::getline(src, l)) {
    ++n;
    if (n == 5) l = "  +0.50000000  +0.00000000  +0.00500000         +0.00026435   +495.18511198 ";
    text += l + "\n";
  }
  src.close();
  std::ofstream(bad) << text;
  in.count_paths[4] = bad;
  try {
    ResponseModel::Build(in);
    FAIL() << "no error";
  } catch (const rpt::Error& e) {
    EXPECT_NE(std::string(e.what()).find(bad + ":5:"), std::string::npos) << e.what();
  }
}

// The curve fit says when its joint refinement could not run or could not
// move: a weight exponent that is not a number leaves the per-detector
// curves; one so large that no node's weights are numbers leaves no step
// that lowers the error.
TEST_F(LikelihoodTest, CarptCurveFitSaysWhyItStopped) {
  const struct {
    double n;
    Termination termination;
    const char* why;
  } cases[] = {{NAN, Termination::kFellBack, "the weight exponent is not finite"},
               {1e3, Termination::kStepFailed, "no damped step lowered the error"}};
  for (const auto& c : cases) {
    CarptFitQuality quality;
    FitCarptCurves(*model_, Layout(), c.n, &quality);
    EXPECT_EQ(quality.status.termination, c.termination) << Describe(quality.status);
    EXPECT_NE(Describe(quality.status).find(c.why), std::string::npos) << Describe(quality.status);
  }
}

// The fit minimises CARPT's reconstruction error over the grid, not the
// distance residual (a common offset in the squared distances is absorbed by
// the solver's r^2 unknown, so well-placing curves may fit distances badly):
// what is compared is the position CARPT gives on every node, under the
// weight exponent the fit was made for.
TEST_F(LikelihoodTest, FittedCarptCurvesBeatThePanelDefaults) {
  for (const double n : {1.0, 2.0}) {
    CarptFitQuality quality;
    const auto curves = FitCarptCurves(*model_, Layout(), n, &quality);
    CarptSetup panel;  // the panel's default curve d = 8.1 R^-0.35
    panel.weight_exponent = n;
    for (int d = 0; d < 12; ++d) {
      panel.detectors[d].x_cm = 100 * Layout()[d][0];
      panel.detectors[d].y_cm = 100 * Layout()[d][1];
      panel.detectors[d].z_cm = 100 * Layout()[d][2];
    }
    CarptSetup fitted = panel;
    for (int d = 0; d < 12; ++d) {
      fitted.detectors[d].ea0 = curves[d].ea0;
      fitted.detectors[d].ea1 = curves[d].ea1;
      fitted.detectors[d].ea2 = curves[d].ea2;
      EXPECT_GT(curves[d].ea0, 0) << "detector " << d + 1;
      EXPECT_LT(curves[d].ea1, 0) << "detector " << d + 1;
    }
    double mean[2] = {0, 0};
    int placed[2] = {0, 0};
    for (int j = 0; j < ResponseModel::kNodes; ++j) {
      double sum = 0;
      Counts12 R;
      for (int i = 0; i < 12; ++i) sum += model_->NodeEfficiency(i, j);
      for (int i = 0; i < 12; ++i) R[i] = model_->NodeEfficiency(i, j) / sum;
      for (int k = 0; k < 2; ++k) {
        const CarptResult c = Carpt(k == 0 ? panel : fitted, R);
        if (!c.ok) continue;
        mean[k] += 1000 * std::hypot(c.x - model_->NodeX(j), c.y - model_->NodeY(j),
                                     c.z - model_->NodeZ(j));
        ++placed[k];
      }
    }
    mean[0] /= placed[0];
    mean[1] /= placed[1];
    EXPECT_EQ(placed[1], ResponseModel::kNodes) << "n " << n;
    EXPECT_LT(mean[1], mean[0]) << "n " << n;
    EXPECT_NEAR(quality.mean_error_mm, mean[1], 1e-6 * mean[1]) << "n " << n;
    EXPECT_EQ(quality.failed, 0) << "n " << n;
    EXPECT_EQ(quality.status.termination, Termination::kConverged)
        << "n " << n << ": " << Describe(quality.status);
  }
}

// The progress and cancel hooks of the curve fit change nothing it returns;
// the fractions run from the start to 1 without going back; a cancel stops
// the fit with rpt::Cancelled.
TEST_F(LikelihoodTest, CarptFitHooksReportProgressAndCancelWithoutChangingTheCurves) {
  CarptFitQuality plain_quality, hooked_quality;
  const auto plain = FitCarptCurves(*model_, Layout(), 1.0, &plain_quality);
  std::vector<double> fractions;
  CarptFitControl control;
  control.progress = [&](double f) { fractions.push_back(f); };
  const auto hooked = FitCarptCurves(*model_, Layout(), 1.0, &hooked_quality, control);
  for (int d = 0; d < 12; ++d) {
    EXPECT_EQ(hooked[d].ea0, plain[d].ea0) << "detector " << d + 1;
    EXPECT_EQ(hooked[d].ea1, plain[d].ea1) << "detector " << d + 1;
    EXPECT_EQ(hooked[d].ea2, plain[d].ea2) << "detector " << d + 1;
    EXPECT_EQ(hooked[d].rms_cm, plain[d].rms_cm) << "detector " << d + 1;
  }
  EXPECT_EQ(hooked_quality.mean_error_mm, plain_quality.mean_error_mm);
  EXPECT_EQ(Describe(hooked_quality.status), Describe(plain_quality.status));
  ASSERT_GT(fractions.size(), 20u);  // more than a start and an end
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);
  for (std::size_t k = 1; k < fractions.size(); ++k) ASSERT_GE(fractions[k], fractions[k - 1]);

  std::atomic<bool> cancel{false};
  CarptFitControl cancelled;
  cancelled.cancel = &cancel;
  cancelled.progress = [&](double) { cancel.store(true); };
  EXPECT_THROW(FitCarptCurves(*model_, Layout(), 1.0, nullptr, cancelled), rpt::Cancelled);
}

TEST(CompareTest, HandMadePairGivesKnownFigures) {
  std::vector<TruthPoint> truth(4);
  std::vector<CoordinatePoint> coords(4);
  std::vector<SigmaPoint> sigma(4);
  const double err_mm[4] = {1, 2, 3, 10};
  for (int i = 0; i < 4; ++i) {
    truth[i].second = coords[i].second = i;
    truth[i].mid = {0.01, 0.02, 0.1};
    truth[i].average = {0.0, 0.0, 0.0};
    coords[i].p = {0.01 + err_mm[i] / 1000, 0.02, 0.1};
    sigma[i].sigma = {0.0025, 0.001, 0.001};
  }
  sigma[3].failed = true;
  const AccuracyReport r = CompareTrajectory(truth, coords, &sigma, false);
  EXPECT_NEAR(r.mean_mm, 4.0, 1e-9);
  EXPECT_NEAR(r.median_mm, 2.5, 1e-9);
  EXPECT_NEAR(r.max_mm, 10.0, 1e-9);
  EXPECT_NEAR(r.bias_mm[0], 4.0, 1e-9);
  EXPECT_NEAR(r.rms_mm[0], std::sqrt((1 + 4 + 9 + 100) / 4.0), 1e-9);
  EXPECT_EQ(r.flagged, 1);
  EXPECT_EQ(r.covered_records, 3);
  EXPECT_NEAR(r.within1[0], 2.0 / 3.0, 1e-12);  // 1 and 2 mm within 2.5
  EXPECT_NEAR(r.within2[0], 1.0, 1e-12);
  coords[2].second = 9;
  EXPECT_THROW(CompareTrajectory(truth, coords, nullptr, false), rpt::Error);
}

// Poisson counts of a tracer standing at p, optionally with one detector dead.
SampleCounts NoisyCounts(const SampleCounts& mean, std::mt19937* rng) {
  SampleCounts s = mean;
  for (double& n : s.n) n = std::poisson_distribution<long>(n)(*rng);
  return s;
}

// A count file of `samples`, stamped from 10:15:00.000 at the given
// milliseconds.
void WriteCountFile(const std::string& path, const std::vector<SampleCounts>& samples,
                    const std::vector<int>& stamp_ms) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "%11s", "Time");
  for (int d = 1; d <= 12; ++d) std::fprintf(f, "%8s", ("S" + std::to_string(d)).c_str());
  std::fprintf(f, "\n\n");
  for (size_t r = 0; r < samples.size(); ++r) {
    const int ms = stamp_ms[r];
    std::fprintf(f, "%2d %s %2d %s %2d %s %3d   ", 10, ":", 15 + ms / 60000, ":", (ms / 1000) % 60,
                 ":", ms % 1000);
    for (int d = 0; d < 12; ++d) std::fprintf(f, " %6ld ", std::lround(samples[r].n[d]));
    std::fprintf(f, "\n");
  }
  std::fclose(f);
}

TEST_F(LikelihoodTest, ChecksFlagSamplesTheirCountsDoNotExplain) {
  struct Case {
    const char* what;
    double x, y, z;
    double activity_factor;  // true activity over the given one
    int dead;                // detector reading 0 in this sample, -1 none
    int must;                // reason bits that must be set (0: none may be)
  };
  const double top = model_->top();
  const Case cases[] = {
      {"a tracer the model explains", 0.01, 0.02, 0.12, 1.0, -1, 0},
      {"one detector reading nothing", 0.01, 0.02, 0.12, 1.0, 4, kReasonDetector},
      {"twice the activity given", 0.01, -0.02, 0.15, 2.0, -1, kReasonActivity},
      {"half the activity given", -0.02, 0.01, 0.1, 0.5, -1, kReasonActivity},
      {"above the calibrated volume", 0.0, 0.01, top + 0.04, 1.0, -1, -1},
  };
  for (const Case& c : cases) {
    LikelihoodOptions o;
    o.absolute = true;
    o.activity_bq = kActivity;
    LikelihoodEstimator est(*model_, o);
    SampleCounts s = Expected(c.x, c.y, c.z, 1.0);
    for (double& n : s.n) n = std::round(n * c.activity_factor);
    if (c.dead >= 0) s.n[c.dead] = 0;
    PositionEstimate e = est.Estimate(s);
    ASSERT_TRUE(e.ok) << c.what;
    const double before = e.covariance[8];
    const SampleCheck check = est.Check(s, &e);
    if (c.must == 0) {
      EXPECT_EQ(check.reasons, 0) << c.what << " deviance " << check.deviance;
      EXPECT_EQ(e.covariance[8], before) << c.what;
    } else {
      if (c.must > 0) {
        EXPECT_EQ(check.reasons & c.must, c.must) << c.what;
      }
      EXPECT_NE(check.reasons, 0) << c.what;
      EXPECT_GE(e.covariance[8], before) << c.what;
    }
    if (c.dead >= 0) {
      EXPECT_EQ(check.worst_detector, c.dead) << c.what;
    }
  }
  // A failed estimate carries reason 1.
  LikelihoodEstimator est(*model_, LikelihoodOptions{});
  PositionEstimate none;
  EXPECT_EQ(est.Check(SampleCounts{}, &none).reasons, kReasonNoFit);
}

TEST_F(LikelihoodTest, ChecksFlagMostSamplesAboveTheVolumeOrWithAWrongActivity) {
  std::mt19937 rng(7);
  LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  LikelihoodEstimator est(*model_, o);
  int flagged[2] = {0, 0}, healthy_flagged = 0;
  // axes whose errors lie within 2 sigma, [kind][before the check, after]
  int covered[2][2] = {{0, 0}, {0, 0}};
  const int n = 40;
  for (int i = 0; i < n; ++i) {
    const double a = 0.37 * i, r = 0.05 * (i % 4) / 3.0;
    const double x = r * std::cos(a), y = r * std::sin(a), z = 0.04 + 0.2 * (i % 7) / 6.0;
    // the same tracer at 1.6 times the activity given, and above the volume
    for (int kind = 0; kind < 2; ++kind) {
      const double above = model_->top() + 0.03 + 0.002 * i;
      SampleCounts mean = kind == 0 ? Expected(x, y, z, 1.0) : Expected(x, y, above, 1.0);
      if (kind == 0)
        for (double& m : mean.n) m *= 1.6;
      const SampleCounts s = NoisyCounts(mean, &rng);
      PositionEstimate e = est.Estimate(s);
      const std::array<double, 9> before = e.covariance;
      flagged[kind] += est.Check(s, &e).reasons != 0;
      // Flagged, the deviations reach as far as the data allow.
      const double err[3] = {e.x - x, e.y - y, e.z - (kind == 0 ? z : above)};
      for (int c = 0; c < 3; ++c) {
        covered[kind][0] += std::abs(err[c]) <= 2 * std::sqrt(before[4 * c]);
        covered[kind][1] += std::abs(err[c]) <= 2 * std::sqrt(e.covariance[4 * c]);
      }
    }
    const SampleCounts s = NoisyCounts(Expected(x, y, z, 1.0), &rng);
    PositionEstimate e = est.Estimate(s);
    healthy_flagged += est.Check(s, &e).reasons != 0;
  }
  EXPECT_GE(flagged[0], 0.9 * n);
  EXPECT_GE(flagged[1], 0.9 * n);
  EXPECT_LE(healthy_flagged, 0.1 * n);
  // The fit's own deviations cover half the errors of either; the distances
  // the data allow (the activity left free, the climb carried on past the
  // top) cover nearly all.
  for (int kind = 0; kind < 2; ++kind) {
    EXPECT_LT(covered[kind][0], 0.6 * 3 * n) << "kind " << kind;
    EXPECT_GE(covered[kind][1], 0.85 * 3 * n) << "kind " << kind;
  }
}

TEST_F(LikelihoodTest, RunLeavesOutDeadAndExcludedDetectorsAndNamesThem) {
  std::mt19937 rng(11);
  std::vector<std::array<double, 3>> truth;
  std::vector<SampleCounts> healthy, dead;
  std::vector<int> stamps;
  for (int k = 0; k < 30; ++k) {
    const double a = 0.4 * k;
    truth.push_back({0.04 * std::cos(a), 0.04 * std::sin(a), 0.06 + 0.006 * k});
    const SampleCounts s = NoisyCounts(Expected(truth[k][0], truth[k][1], truth[k][2], 0.5), &rng);
    healthy.push_back(s);
    dead.push_back(s);
    dead.back().n[4] = 0;  // detector 5 unplugged for the whole run
    stamps.push_back(500 * k);
  }
  auto run = [&](const std::vector<SampleCounts>& samples, std::array<bool, 12> excluded,
                 LikelihoodRunResult* r) {
    const std::string counts = (dir_ / "dead_counts.txt").string();
    WriteCountFile(counts, samples, stamps);
    LikelihoodJob job;
    job.count_path = counts;
    job.coordinate_path = (dir_ / "dead_coords.txt").string();
    job.options.absolute = true;
    job.options.activity_bq = kActivity;
    job.options.excluded = excluded;
    *r = ReconstructLikelihood(*model_, job);
    const auto coords = ReadCoordinatePoints(job.coordinate_path);
    double err = 0;
    for (size_t k = 0; k < coords.size(); ++k)
      err += std::hypot(coords[k].p[0] - truth[k][0], coords[k].p[1] - truth[k][1],
                        coords[k].p[2] - truth[k][2]) /
             coords.size();
    return err;
  };
  LikelihoodRunResult r;
  const double healthy_error = run(healthy, {}, &r);
  EXPECT_EQ(DescribeChecks(r).find("detectors left out"), std::string::npos);
  const double dead_error = run(dead, {}, &r);
  EXPECT_TRUE(r.dead[4]);
  EXPECT_NE(DescribeChecks(r).find("detectors left out: 5 (dead: no counts)"), std::string::npos)
      << DescribeChecks(r);
  // Only eleven detectors: a little worse, never pulled away from detector 5.
  EXPECT_LT(dead_error, 1.3 * healthy_error + 0.001);
  std::array<bool, 12> excluded{};
  excluded[8] = true;
  run(dead, excluded, &r);
  EXPECT_TRUE(r.excluded[8]);
  EXPECT_NE(DescribeChecks(r).find("5 (dead: no counts), 9 (excluded)"), std::string::npos)
      << DescribeChecks(r);
  // The companion carries each sample's reasons after its flag.
  const auto sigma = ReadUncertaintyFile(UncertaintyFileName((dir_ / "dead_coords.txt").string()));
  ASSERT_EQ(sigma.size(), 30u);
}

// The method's outcome counts the samples their counts flag, so the closing
// line's "flagged" agrees with the checks' own line: a run given half the
// activity that made its counts has every sample flagged.
TEST_F(LikelihoodTest, MethodOutcomeCountsTheSamplesTheirCountsFlag) {
  std::mt19937 rng(5);
  std::vector<SampleCounts> samples;
  std::vector<int> stamps;
  for (int k = 0; k < 8; ++k) {
    samples.push_back(NoisyCounts(Expected(0.02, -0.01, 0.08 + 0.01 * k, 0.5), &rng));
    stamps.push_back(500 * k);
  }
  const std::string counts = (dir_ / "half_counts.txt").string();
  WriteCountFile(counts, samples, stamps);
  ReconstructionRequest request;
  request.input_path = counts;
  request.coordinate_path = (dir_ / "half_coords.txt").string();
  request.model = std::shared_ptr<const ResponseModel>(model_, [](const ResponseModel*) {});
  request.likelihood.absolute = true;
  request.likelihood.activity_bq = kActivity / 2;
  const ReconstructionOutcome outcome = kLikelihoodMethod.run(request);
  EXPECT_EQ(outcome.records, 8);
  EXPECT_EQ(outcome.kept_previous, 0);
  EXPECT_EQ(outcome.flagged, 8);
  EXPECT_NE(outcome.fits.find("8 of 8 samples flagged by their counts"), std::string::npos)
      << outcome.fits;
}

TEST_F(LikelihoodTest, DurationsTakeTheMedianIntervalUnlessARecordDiffersFromIt) {
  struct Case {
    const char* what;
    std::vector<int> stamps_ms;
    std::vector<double> durations;
  };
  const Case cases[] = {
      {"jitter of a few milliseconds",
       {0, 102, 199, 301, 400, 500},
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
      {"a gap of three intervals", {0, 100, 200, 500, 600, 700}, {0.1, 0.1, 0.1, 0.3, 0.1, 0.1}},
      {"a repeated stamp", {0, 100, 100, 200, 300, 400}, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
  };
  for (const Case& c : cases) {
    std::vector<CountRecord> records(c.stamps_ms.size());
    for (size_t i = 0; i < records.size(); ++i) {
      records[i].second = c.stamps_ms[i] / 1000;
      records[i].millisecond = c.stamps_ms[i] % 1000;
    }
    const std::vector<double> d = RecordDurations(records, 0);
    ASSERT_EQ(d.size(), c.durations.size()) << c.what;
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], c.durations[i], 1e-9) << c.what << i;
  }
}

TEST_F(LikelihoodTest, TrajectoryKeepsSamplesWithoutCountsFlaggedAndOutOfTheFit) {
  LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  LikelihoodEstimator est(*model_, o);
  std::mt19937 rng(3);
  const int K = 40;
  std::vector<std::array<double, 3>> truth(K);
  std::vector<SampleCounts> samples(K);
  for (int k = 0; k < K; ++k) {
    truth[k] = {0.03 * std::cos(0.05 * k), 0.03 * std::sin(0.05 * k), 0.12 + 0.001 * k};
    samples[k] = NoisyCounts(Expected(truth[k][0], truth[k][1], truth[k][2], 0.1), &rng);
  }
  for (int k : {19, 20}) samples[k].n.fill(0);
  const std::vector<PositionEstimate> start = EstimateAll(est, samples);
  const std::vector<PositionEstimate> fit = FitTrajectory(est, samples, start);
  EXPECT_FALSE(fit[19].ok);
  EXPECT_FALSE(fit[20].ok);
  // The path through them follows its neighbours rather than fleeing the
  // detectors, and the neighbours are not dragged.
  for (int k = 17; k <= 22; ++k) {
    EXPECT_LT(std::hypot(fit[k].x - truth[k][0], fit[k].y - truth[k][1], fit[k].z - truth[k][2]),
              0.02)
        << k;
  }
}

}  // namespace
}  // namespace rpt::reconstruction
