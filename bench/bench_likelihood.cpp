// Likelihood reconstruction cost: one sample's estimate (grid search, Fisher
// scoring, further maxima, posterior mean, checks) and the trajectory fit per
// sample, on a real calibration: the project's own Monte Carlo over the full
// grid for the benchmarks' setup (1,001 histories), written once to a folder
// under the temporary directory and reused while its files are there (the
// first run takes some 15 CPU-seconds more). A synthetic smooth response
// understates the cost two- to threefold: the Monte Carlo nodes carry noise,
// so the likelihood has more maxima worth a refinement and the climbs take
// more steps.
//
// The counts are Poisson draws from the simulated detectors' own expected
// rate at the exact position (as `rpt acquire` counts), for a tracer at
// random places over the vessel, at 0.1 s and 1 s. Args: {variant, sampling
// time in ms}; variant 0 the maximum alone, 1 the posterior mean, 2 the
// posterior mean and the checks as a run does, 3 the same with the activity
// free, 4 with the activity given twice the tracer's (every sample flagged).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "bench_support.h"
#include "montecarlo/constants.h"
#include "montecarlo/grid.h"
#include "montecarlo/response.h"
#include "montecarlo/simulation.h"
#include "reconstruction/likelihood.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/trajectory_fit.h"

namespace mc = rpt::montecarlo;
namespace rc = rpt::reconstruction;

namespace {

constexpr double kActivity = 100 * mc::kBecquerelPerMicrocurie;
constexpr size_t kStillSamples = 256;

const mc::SimulationParams& Params() {
  static const mc::SimulationParams p = rpt::bench::BenchParams();
  return p;
}

// The calibration's files, simulated on first use.
rc::ResponseInputs CalibrationInputs() {
  const auto dir = std::filesystem::temp_directory_path() / "rpt_bench_likelihood_calibration";
  mc::SimulationFiles files;
  files.grid = (dir / mc::kGridFileName).string();
  for (int d = 0; d < mc::kDetectorCount; ++d)
    files.sim[d] = (dir / mc::SimCountFileName(d + 1)).string();
  files.joined = (dir / "joined.txt").string();
  // Written last: a run cut short leaves no stamp and is simulated again.
  const auto stamp = dir / "complete";
  if (!std::filesystem::exists(stamp)) {
    std::fprintf(stderr, "bench_likelihood: simulating the calibration once into %s\n",
                 dir.c_str());
    std::filesystem::create_directories(dir);
    mc::WriteGridFile(files.grid);
    mc::LibraryRand r;
    mc::RunControl control;
    control.threads = 2;
    mc::RunSimulation(Params(), files, r, control);
    std::ofstream(stamp) << "1001 histories, bench setup\n";
  }
  rc::ResponseInputs in = rc::DefaultResponseInputs(Params().setup);
  in.grid_path = files.grid;
  for (int d = 0; d < 12; ++d) in.count_paths[d] = files.sim[d];
  return in;
}

const rc::ResponseModel& Model() {
  static const rc::ResponseModel model = rc::ResponseModel::Build(CalibrationInputs());
  return model;
}

// Still-tracer samples at random places, `seconds` each, kept beside the
// calibration (the detectors' response at 3,072 exact positions takes a
// second or so).
const std::vector<rc::SampleCounts>& StillSamples(double seconds) {
  static std::map<double, std::vector<rc::SampleCounts>> cache;
  auto& out = cache[seconds];
  if (!out.empty()) return out;
  CalibrationInputs();
  const auto path = std::filesystem::temp_directory_path() / "rpt_bench_likelihood_calibration" /
                    ("still_" + std::to_string(std::lround(seconds * 1000)) + "ms.txt");
  {
    std::ifstream in(path);
    rc::SampleCounts s;
    s.duration_s = seconds;
    while (in >> s.n[0]) {
      for (int d = 1; d < 12; ++d) in >> s.n[d];
      out.push_back(s);
    }
  }
  if (out.size() == kStillSamples) return out;
  out.clear();
  rpt::bench::VesselPositions positions(Model(), 5);
  for (size_t k = 0; k < kStillSamples; ++k) {
    const auto p = positions.Next();
    rc::SampleCounts s;
    s.duration_s = seconds;
    for (int d = 0; d < 12; ++d) {
      const auto& ds = Params().setup[d];
      const mc::DetectorGeometry g{ds.x_cm / 100, ds.y_cm / 100, ds.z_cm / 100};
      const double mu = seconds * mc::ExpectedCountRate(g, kActivity, p[0], p[1], p[2],
                                                        ds.dead_time_s, ds.mu_per_m);
      s.n[d] = static_cast<double>(std::poisson_distribution<long>(mu)(positions.rng));
    }
    out.push_back(s);
  }
  std::ofstream file(path);
  for (const auto& s : out) {
    for (int d = 0; d < 12; ++d) file << s.n[d] << (d == 11 ? '\n' : ' ');
  }
  return out;
}

// A tracer moving on a slow helix through the vessel, `seconds` per sample.
std::vector<rc::SampleCounts> PathSamples(int n, double seconds) {
  std::mt19937_64 rng(1);
  std::vector<rc::SampleCounts> out;
  for (int k = 0; k < n; ++k) {
    const double t = k * seconds;
    const double z = 0.15 + 0.1 * std::sin(t / 3), r = 0.5 * rc::ResponseModel::WallRadius(z);
    const double x = r * std::cos(t), y = r * std::sin(t);
    rc::SampleCounts s;
    s.duration_s = seconds;
    for (int d = 0; d < 12; ++d) {
      const auto& ds = Params().setup[d];
      const mc::DetectorGeometry g{ds.x_cm / 100, ds.y_cm / 100, ds.z_cm / 100};
      const double mu =
          seconds * mc::ExpectedCountRate(g, kActivity, x, y, z, ds.dead_time_s, ds.mu_per_m);
      s.n[d] = static_cast<double>(std::poisson_distribution<long>(mu)(rng));
    }
    out.push_back(s);
  }
  return out;
}

void BM_PerSampleLikelihood(benchmark::State& state) {
  const int variant = static_cast<int>(state.range(0));
  rc::LikelihoodOptions o;
  o.absolute = variant != 3;
  // variant 4: the activity given twice the tracer's, so that every sample
  // is flagged and its allowed distances walked out
  o.activity_bq = variant == 4 ? 2 * kActivity : kActivity;
  o.posterior_mean = variant != 0;
  const bool check = variant >= 2;
  rc::LikelihoodEstimator est(Model(), o);
  const auto& samples = StillSamples(state.range(1) / 1000.0);
  size_t i = 0;
  for (auto _ : state) {
    const auto& s = samples[i++ % samples.size()];
    rc::PositionEstimate e = est.Estimate(s);
    if (check) benchmark::DoNotOptimize(est.Check(s, &e));
    benchmark::DoNotOptimize(e);
  }
  static const char* const kLabels[5] = {
      "real calibration, one core, the maximum alone", "real calibration, one core, posterior mean",
      "real calibration, one core, posterior mean and checks",
      "real calibration, one core, activity free, posterior mean and checks",
      "real calibration, one core, activity given 2x, posterior mean and checks (all flagged)"};
  state.SetLabel(kLabels[variant]);
}
BENCHMARK(BM_PerSampleLikelihood)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100, 1000}})
    ->Unit(benchmark::kMicrosecond);
// Each sample once, for instruction counts under valgrind --tool=callgrind
// (--benchmark_filter=Once): the machine's load does not change them.
BENCHMARK(BM_PerSampleLikelihood)
    ->Name("Once")
    ->ArgsProduct({{2, 3}, {100, 1000}})
    ->Iterations(kStillSamples)
    ->Unit(benchmark::kMicrosecond);

void BM_GridSearch(benchmark::State& state) {
  rc::LikelihoodOptions o;
  rc::GridTables tables(Model(), o);
  const auto& samples = StillSamples(0.1);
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
  const auto samples = PathSamples(static_cast<int>(state.range(0)), 0.1);
  const auto start = rc::EstimateAll(est, samples);
  for (auto _ : state) benchmark::DoNotOptimize(rc::FitTrajectory(est, samples, start));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetLabel("real calibration, items = samples");
}
BENCHMARK(BM_TrajectoryFit)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
