// Likelihood reconstruction cost: one sample's estimate (grid search and
// Fisher scoring) and the trajectory fit per sample, on a synthetic
// calibration written to a temporary folder (the response model is built by
// its real reader), against the literal grid search in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "reconstruction/likelihood.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/trajectory_fit.h"

namespace rc = rpt::reconstruction;

namespace {

constexpr double kActivity = 100 * 37000.0;

std::array<std::array<double, 3>, 12> Layout() {
  std::array<std::array<double, 3>, 12> det;
  const double heights[4] = {0.05, 0.12, 0.19, 0.26};
  for (int h = 0; h < 4; ++h)
    for (int a = 0; a < 3; ++a)
      det[h * 3 + a] = {0.2 * std::cos(a * 2.0944), 0.2 * std::sin(a * 2.0944), heights[h]};
  return det;
}

double Efficiency(int d, double x, double y, double z) {
  const auto p = Layout()[d];
  const double r2 = (x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]);
  return 2e-5 * std::exp(-4.0 * std::sqrt(r2)) / r2;
}

const rc::ResponseModel& Model() {
  static const rc::ResponseModel model = [] {
    const auto dir = std::filesystem::temp_directory_path() / "rpt_bench_likelihood";
    std::filesystem::create_directories(dir);
    rc::ResponseInputs in;
    in.grid_path = (dir / "GCoordinate.txt").string();
    in.detectors = Layout();
    std::FILE* g = std::fopen(in.grid_path.c_str(), "w");
    std::fprintf(g, "Point Radius X Y Z\n\n");
    std::vector<std::array<double, 3>> pts;
    float theta = 0;
    for (int l = 1; l <= 60; ++l) {
      const double z = 0.005 * l, wall = z * 0.344327 + 0.0575;
      for (int ring = 1; ring <= 8; ++ring)
        for (int a = 0; a < 40; ++a) {
          theta += 0.1570795f;
          char buf[80];
          std::snprintf(buf, sizeof buf, "%+1.8f %+1.8f %+1.8f",
                        wall * 0.125 * ring * std::cos(theta),
                        wall * 0.125 * ring * std::sin(theta), z);
          double x, y, zz;
          std::sscanf(buf, "%lf %lf %lf", &x, &y, &zz);
          pts.push_back({x, y, zz});
          std::fprintf(g, "%5d  %+1.8f  %s \n", static_cast<int>(pts.size()), std::hypot(x, y),
                       buf);
        }
    }
    std::fclose(g);
    for (int d = 0; d < 12; ++d) {
      in.count_paths[d] = (dir / ("MCSimSen" + std::to_string(d + 1) + ".txt")).string();
      in.dead_time_s[d] = 1e-6;
      std::FILE* f = std::fopen(in.count_paths[d].c_str(), "w");
      std::fprintf(f, "X Y Z Efficiency Counts\n\n");
      for (const auto& p : pts) {
        const double e = Efficiency(d, p[0], p[1], p[2]);
        std::fprintf(f, "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n", p[0], p[1], p[2], e, 1.8e6 * e);
      }
      std::fclose(f);
    }
    return rc::ResponseModel::Build(in);
  }();
  return model;
}

std::vector<rc::SampleCounts> Samples(int n, double T) {
  std::mt19937_64 rng(1);
  std::vector<rc::SampleCounts> out;
  for (int k = 0; k < n; ++k) {
    const double t = k * T;
    const double z = 0.15 + 0.1 * std::sin(t / 3), r = 0.5 * (z * 0.344 + 0.0575);
    rc::SampleCounts s;
    s.duration_s = T;
    for (int d = 0; d < 12; ++d) {
      const double mu =
          T *
          Model().Rate(d, kActivity, Efficiency(d, r * std::cos(t), r * std::sin(t), z), nullptr);
      s.n[d] = std::poisson_distribution<int>(mu)(rng);
    }
    out.push_back(s);
  }
  return out;
}

// Arg 1: the posterior mean (the default); arg 0: the maximum alone; arg 2:
// the posterior mean checked against its counts, as a run does.
void BM_PerSampleLikelihood(benchmark::State& state) {
  rc::LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  o.posterior_mean = state.range(0) != 0;
  const bool check = state.range(0) == 2;
  rc::LikelihoodEstimator est(Model(), o);
  const auto samples = Samples(256, 0.1);
  size_t i = 0;
  for (auto _ : state) {
    const auto& s = samples[i++ % samples.size()];
    rc::PositionEstimate e = est.Estimate(s);
    if (check) benchmark::DoNotOptimize(est.Check(s, &e));
    benchmark::DoNotOptimize(e);
  }
  state.SetLabel(check              ? "per sample, one core, posterior mean and checks"
                 : o.posterior_mean ? "per sample, one core, posterior mean"
                                    : "per sample, one core, the maximum alone");
}
BENCHMARK(BM_PerSampleLikelihood)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_GridSearch(benchmark::State& state) {
  rc::LikelihoodOptions o;
  rc::GridTables tables(Model(), o);
  const auto samples = Samples(64, 0.1);
  size_t i = 0;
  const bool literal = state.range(0) == 1;
  for (auto _ : state) {
    const auto& s = samples[i++ % samples.size()];
    benchmark::DoNotOptimize(literal ? rc::LiteralGridSearch(tables, s) : tables.Search(s));
  }
  state.SetLabel(literal ? "literal reference" : "vectorised");
}
BENCHMARK(BM_GridSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TrajectoryFit(benchmark::State& state) {
  rc::LikelihoodOptions o;
  o.absolute = true;
  o.activity_bq = kActivity;
  rc::LikelihoodEstimator est(Model(), o);
  const auto samples = Samples(static_cast<int>(state.range(0)), 0.1);
  const auto start = rc::EstimateAll(est, samples);
  for (auto _ : state) benchmark::DoNotOptimize(rc::FitTrajectory(est, samples, start));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("items = samples");
}
BENCHMARK(BM_TrajectoryFit)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
