// The trajectory fit's progress, cancellation, per-stretch fallback and deviations, on a
// synthetic calibration (a smooth inverse-square response with attenuation)
// written as the grid and twelve simulated-count files, so the response
// model is built through its real reader.

#include "reconstruction/trajectory_fit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

#include "reconstruction/likelihood_run.h"
#include "reconstruction/method.h"
#include "synthetic_map.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

constexpr double kActivity = 100 * 37000.0;

std::array<double, 3> Detector(int d) {
  const double ang = (d % 3) * 2.0 * M_PI / 3.0, z = 0.05 + 0.07 * (d / 3);
  return {0.2 * std::cos(ang), 0.2 * std::sin(ang), z};
}

double Efficiency(int d, double x, double y, double z) {
  const auto p = Detector(d);
  const double dist =
      std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
  return 2e-5 * std::exp(-4.0 * dist) / (dist * dist);
}

class TrajectoryFitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::filesystem::temp_directory_path() /
           ("rpt_rc_trajectory_model_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const auto grid = testing::CalibrationGrid();
    ResponseInputs in;
    in.grid_path = (dir_ / "GCoordinate.txt").string();
    std::FILE* f = std::fopen(in.grid_path.c_str(), "w");
    std::fprintf(f, "%s%10s%11s%13s%13s\n\n", "Point", "Radius", "X", "Y", "Z");
    for (size_t i = 0; i < grid.size(); ++i) {
      std::fprintf(f, "%5d  %+1.8f  %+1.8f  %+1.8f  %+1.8f \n", static_cast<int>(i + 1),
                   std::hypot(grid[i].x, grid[i].y), grid[i].x, grid[i].y, grid[i].z);
    }
    std::fclose(f);
    for (int d = 0; d < 12; ++d) {
      in.detectors[d] = Detector(d);
      in.dead_time_s[d] = 1e-6;
      in.count_paths[d] = (dir_ / ("MCSimSen" + std::to_string(d + 10) + ".txt")).string();
      f = std::fopen(in.count_paths[d].c_str(), "w");
      std::fprintf(f, "%8s%13s%13s%25s%13s\n\n", "X", "Y", "Z", "Efficiency", "Counts");
      for (const auto& g : grid) {
        char buf[64];
        double x, y, z;
        std::snprintf(buf, sizeof buf, "%+1.8f %+1.8f %+1.8f", g.x, g.y, g.z);
        std::sscanf(buf, "%lf %lf %lf", &x, &y, &z);
        const double e = Efficiency(d, x, y, z), t = 0.96 * kActivity * 0.52762443 * e;
        std::fprintf(f, "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n", x, y, z, e,
                     t / (1e-6 * t + 1.0));
      }
      std::fclose(f);
    }
    model_ = new ResponseModel(ResponseModel::Build(in));
  }
  static void TearDownTestSuite() {
    delete model_;
    std::filesystem::remove_all(dir_);
  }

  // Poisson counts of a tracer moving along `path` (seconds -> metres)
  // through samples of T seconds, the rate integrated over each sample.
  template <typename Path>
  static std::vector<SampleCounts> Samples(int K, double T, Path path, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<SampleCounts> out(K);
    for (int k = 0; k < K; ++k) {
      out[k].duration_s = T;
      for (int q = 0; q < 20; ++q) {
        const std::array<double, 3> p = path(k * T + (q + 0.5) * T / 20);
        for (int d = 0; d < 12; ++d)
          out[k].n[d] +=
              T / 20 * model_->Rate(d, kActivity, Efficiency(d, p[0], p[1], p[2]), nullptr);
      }
      for (double& n : out[k].n) n = std::poisson_distribution<long>(n)(rng);
    }
    return out;
  }
  static LikelihoodOptions Absolute() {
    LikelihoodOptions o;
    o.absolute = true;
    o.activity_bq = kActivity;
    return o;
  }
  static LikelihoodEstimator Estimator() { return LikelihoodEstimator(*model_, Absolute()); }
  // A count file of whole-second records from 10:15:10 on.
  static std::string WriteCounts(const std::vector<SampleCounts>& samples) {
    const std::string path = (dir_ / "counts.txt").string();
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "%11s", "Time");
    for (int d = 1; d <= 12; ++d) std::fprintf(f, "%8s", ("S" + std::to_string(d)).c_str());
    std::fprintf(f, "\n\n");
    for (size_t r = 0; r < samples.size(); ++r) {
      std::fprintf(f, "%2d %s %2d %s %2d %s %3d   ", 10, ":", 15, ":", 10 + static_cast<int>(r),
                   ":", 0);
      for (int d = 0; d < 12; ++d) std::fprintf(f, " %6d ", static_cast<int>(samples[r].n[d]));
      std::fprintf(f, "\n");
    }
    std::fclose(f);
    return path;
  }
  static std::shared_ptr<const ResponseModel> Model() {
    return std::shared_ptr<const ResponseModel>(model_, [](const ResponseModel*) {});
  }

  static inline std::filesystem::path dir_;
  static inline ResponseModel* model_ = nullptr;
};

std::array<double, 3> Circle(double t) {
  return {0.04 * std::cos(0.5 * t), 0.04 * std::sin(0.5 * t), 0.13 + 0.001 * t};
}

// Progress rises to 1 and never falls; a set flag stops the fit before its
// first step.
TEST_F(TrajectoryFitTest, ReportsProgressAndHonoursCancel) {
  const LikelihoodEstimator est = Estimator();
  const auto samples = Samples(30, 0.1, Circle, 1);
  const auto start = EstimateAll(est, samples);
  std::vector<double> seen;
  TrajectoryControl control;
  control.progress = [&](double f) { seen.push_back(f); };
  TrajectoryInfo info;
  FitTrajectory(est, samples, start, &info, 0, control);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]) << i;
  EXPECT_EQ(seen.back(), 1.0);

  std::atomic<bool> cancel{true};
  control.cancel = &cancel;
  EXPECT_THROW(FitTrajectory(est, samples, start, &info, 0, control), rpt::Cancelled);
}

// A whole run through the method entry: progress reaches 1 for both
// likelihood methods, and a cancelled run throws and leaves no file.
TEST_F(TrajectoryFitTest, RunReportsProgressAndACancelledRunWritesNothing) {
  const std::string counts = WriteCounts(Samples(12, 1.0, Circle, 2));
  for (const MethodEntry* method : {&kLikelihoodMethod, &kTrajectoryMethod}) {
    SCOPED_TRACE(std::string(method->name));
    ReconstructionRequest request;
    request.input_path = counts;
    request.model = Model();
    request.coordinate_path = (dir_ / "run.txt").string();
    double last = -1;
    bool rising = true;
    request.progress = [&](double f) {
      rising = rising && f >= last;
      last = f;
    };
    method->run(request);
    EXPECT_TRUE(rising);
    EXPECT_EQ(last, 1.0);

    std::atomic<bool> cancel{true};
    request.cancel = &cancel;
    request.coordinate_path = (dir_ / "cancelled.txt").string();
    EXPECT_THROW(method->run(request), rpt::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cancelled.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "cancelled_Uncertainty.txt"));
  }
}

// A tracer that glides, jumps 12 cm halfway through a sample and glides
// on: the path follows the jump (its smoothness comes from the data), so no
// stretch falls back to the per-sample positions, every sample keeps the
// path, and the summary says nothing of a fallback.
TEST_F(TrajectoryFitTest, KeepsThePathWhereItFollowsTheTracer) {
  const LikelihoodEstimator est = Estimator();
  auto path = [&](double t) -> std::array<double, 3> {
    std::array<double, 3> p = Circle(t);
    if (t >= 25.5) {
      p[0] -= 0.06;
      p[2] += 0.1;
    }
    return p;
  };
  const auto samples = Samples(50, 1.0, path, 3);
  const auto start = EstimateAll(est, samples);
  TrajectoryInfo info;
  const auto fit = FitTrajectory(est, samples, start, &info);
  EXPECT_EQ(info.status.termination, Termination::kConverged) << Describe(info.status);
  EXPECT_EQ(info.fell_back_samples, 0);
  EXPECT_EQ(info.fell_back_stretches, 0);
  ASSERT_EQ(info.fell_back.size(), samples.size());
  ASSERT_EQ(info.reasons.size(), samples.size());
  double path_error = 0, sample_error = 0;
  for (int k = 0; k < 50; ++k) {
    if (k == 25) continue;  // the jump's own sample: no single position is right
    const auto truth = path(k + 0.5);
    path_error += std::hypot(fit[k].x - truth[0], fit[k].y - truth[1], fit[k].z - truth[2]);
    sample_error += std::hypot(start[k].x - truth[0], start[k].y - truth[1], start[k].z - truth[2]);
  }
  EXPECT_LT(path_error, sample_error);

  ReconstructionRequest request;
  request.input_path = WriteCounts(samples);
  request.model = Model();
  request.likelihood = Absolute();
  request.coordinate_path = (dir_ / "jump.txt").string();
  const ReconstructionOutcome outcome = kTrajectoryMethod.run(request);
  EXPECT_NE(outcome.fits.find("; trajectory fit: " + Describe(info.status)), std::string::npos)
      << outcome.fits;
  EXPECT_EQ(outcome.fits.find("per-sample positions (the tracer moved"), std::string::npos)
      << outcome.fits;
}

// A tracer that darts about within its samples (a random 30 mm off its
// smooth course in each half of every sample): no path through one position
// a sample follows that, and the counts show it, so the path's deviations
// grow to cover its errors; the same course without the darting keeps the
// fit's own deviations, which cover its errors too.
TEST_F(TrajectoryFitTest, DeviationsCoverAWanderTheCountsShow) {
  const LikelihoodEstimator est = Estimator();
  std::mt19937 rng(5);
  std::normal_distribution<double> normal(0.0, 0.03);
  std::vector<std::array<double, 3>> offset(120);
  for (auto& o : offset) o = {normal(rng), normal(rng), normal(rng)};
  auto darting = [&](double t) -> std::array<double, 3> {
    std::array<double, 3> p = Circle(t);
    const auto& o = offset[std::min<size_t>(static_cast<size_t>(2 * t), offset.size() - 1)];
    for (int c = 0; c < 3; ++c) p[c] += o[c];
    return p;
  };
  struct Case {
    bool darts;
    double sigma_mm = 0, error_mm = 0;
  } cases[] = {{false}, {true}};
  for (Case& c : cases) {
    const auto samples = c.darts ? Samples(60, 1.0, darting, 6) : Samples(60, 1.0, Circle, 6);
    const auto fit = FitTrajectory(est, samples, EstimateAll(est, samples));
    double s2 = 0, e2 = 0;
    for (int k = 2; k < 58; ++k) {
      // Where the tracer spent the sample: what any position of it can be.
      std::array<double, 3> truth{};
      for (int q = 0; q < 20; ++q) {
        const auto p = c.darts ? darting(k + (q + 0.5) / 20) : Circle(k + (q + 0.5) / 20);
        for (int a = 0; a < 3; ++a) truth[a] += p[a] / 20;
      }
      const double p[3] = {fit[k].x, fit[k].y, fit[k].z};
      for (int a = 0; a < 3; ++a) {
        s2 += fit[k].covariance[4 * a];
        e2 += (p[a] - truth[a]) * (p[a] - truth[a]);
      }
    }
    c.sigma_mm = 1000 * std::sqrt(s2 / (3 * 56));
    c.error_mm = 1000 * std::sqrt(e2 / (3 * 56));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.darts ? "darting" : "smooth");
    EXPECT_GT(c.sigma_mm, 0.7 * c.error_mm);
    EXPECT_LT(c.sigma_mm, 1.5 * c.error_mm);
  }
  EXPECT_GT(cases[1].sigma_mm, 2 * cases[0].sigma_mm);
}

}  // namespace
}  // namespace rpt::reconstruction
