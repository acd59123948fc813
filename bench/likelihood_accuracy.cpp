// Accuracy of the per-sample methods for a tracer standing still at random
// places in the vessel, run in a calibrated working directory (as `rpt
// simulate` and `rpt simrc` leave it: "GCoordinate.txt", "MCSimSen01.txt"..
// "MCSimSen12.txt", "SimRelativeCounts.txt"):
//
//   likelihood_accuracy [--setup setup.csv] [--positions 2000] [--seed 11]
//                       [--sampling-time 1] [--activity 100]
//
// Positions are drawn uniformly over the vessel's volume the grid fills; with
// the default 2,000 the mean errors carry a standard error of about 1.5 %. Each
// detector's expected counts are those the simulated detectors use (the
// documented photon model at the exact position, 1,001 histories, times the
// sampling time); the noisy counts are Poisson draws from them, the noise-free
// ones the expected counts themselves. It prints, per method, the mean, median
// and p90 3-D error in mm, and for the likelihood the per-axis share of
// errors within 1 sigma. Methods: map search on the map, CARPT with the setup's
// curves and with curves fitted to the calibration (`rpt fit-carpt`), and the
// likelihood with the activity known and free. Relative counts are formed as
// `rpt realrc` forms them (counts of 1 or less raised to 1), unrounded.
//
//   likelihood_accuracy --counts COUNTFILE [--setup setup.csv] [--activity UCI]
//
// instead times, on the calibration of the working directory (one made by
// `rpt simulate`, not a synthetic response), the per-sample estimates, their
// checks and the trajectory fit of a count file on one thread (CPU time of this thread):
// microseconds per sample for each, and how the fit ended. Pin it to one core
// (`taskset -c N`); --activity 0 leaves the activity free.

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "montecarlo/constants.h"
#include "montecarlo/response.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_fit.h"
#include "reconstruction/likelihood.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/relative_counts.h"
#include "reconstruction/response_model.h"
#include "reconstruction/sim_map.h"
#include "reconstruction/trajectory_fit.h"
#include "util/error.h"
#include "util/setup_file.h"

namespace rc = rpt::reconstruction;

namespace {

struct Options {
  std::string setup = "setup.csv";
  int positions = 2000;
  unsigned long seed = 11;
  double sampling_time = 1.0;
  double activity_uci = 100.0;
  std::string counts;  // time the trajectory fit of this count file instead
};

struct Tally {
  std::vector<double> err;
  int failed = 0;
  int within[3] = {0, 0, 0};
  int with_sigma = 0;
  void Add(const double truth[3], double x, double y, double z) {
    err.push_back(1000 * std::hypot(x - truth[0], y - truth[1], z - truth[2]));
  }
  void Print(const char* name) {
    std::sort(err.begin(), err.end());
    double mean = 0;
    for (double e : err) mean += e;
    const size_t n = err.size();
    if (n == 0) {
      std::printf("%-34s no position\n", name);
      return;
    }
    std::printf("%-34s mean %6.2f  median %6.2f  p90 %6.2f mm", name, mean / n, err[n / 2],
                err[std::min(n - 1, n * 9 / 10)]);
    if (with_sigma > 0)
      std::printf("  1 sigma x %.3f y %.3f z %.3f", within[0] / double(with_sigma),
                  within[1] / double(with_sigma), within[2] / double(with_sigma));
    if (failed > 0) std::printf("  (%d failed)", failed);
    std::printf("\n");
  }
};

bool ParseArgs(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--setup") {
      o->setup = v;
    } else if (a == "--positions") {
      o->positions = std::atoi(v);
    } else if (a == "--seed") {
      o->seed = std::strtoul(v, nullptr, 10);
    } else if (a == "--sampling-time") {
      o->sampling_time = std::atof(v);
    } else if (a == "--activity") {
      o->activity_uci = std::atof(v);
    } else if (a == "--counts") {
      o->counts = v;
    } else {
      return false;
    }
  }
  return o->positions > 0 && o->sampling_time > 0 &&
         (o->activity_uci > 0 || (!o->counts.empty() && o->activity_uci == 0));
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

// The per-sample estimates and the trajectory fit of a count file, timed on
// this thread alone (durations from the stamps, as `rpt reconstruct` takes them).
int TimeTrajectory(const Options& o) {
  const rpt::CalibrationSetup setup = rpt::ReadSetupFile(o.setup);
  const rc::ResponseModel model = rc::ResponseModel::Build(rc::DefaultResponseInputs(setup));
  const auto records = rc::ReadCountRecords(o.counts);
  const auto durations = rc::RecordDurations(records, 0);
  std::vector<rc::SampleCounts> samples(records.size());
  for (size_t i = 0; i < records.size(); ++i) samples[i] = {records[i].n, durations[i]};
  rc::LikelihoodOptions options;
  options.absolute = o.activity_uci > 0;
  options.activity_bq = o.activity_uci * rpt::montecarlo::kBecquerelPerMicrocurie;
  const rc::LikelihoodEstimator est(model, options);
  const double t0 = ThreadSeconds();
  std::vector<rc::PositionEstimate> start(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) start[i] = est.Estimate(samples[i]);
  const double t1 = ThreadSeconds();
  // The checks on copies: the trajectory fit starts from the estimates as
  // they are.
  long flagged = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    rc::PositionEstimate checked = start[i];
    flagged += est.Check(samples[i], &checked).reasons != 0;
  }
  const double t1c = ThreadSeconds();
  rc::TrajectoryInfo info;
  rc::FitTrajectory(est, samples, start, &info);
  const double t2 = ThreadSeconds();
  const double n = static_cast<double>(samples.size());
  std::printf("%s: %zu samples, activity %s\n", o.counts.c_str(), samples.size(),
              options.absolute ? "known" : "free");
  std::printf("per-sample estimates %8.1f us per sample\n", 1e6 * (t1 - t0) / n);
  std::printf("their checks         %8.1f us per sample (%ld flagged)\n", 1e6 * (t1c - t1) / n,
              flagged);
  std::printf(
      "trajectory fit       %8.1f us per sample (%s prior, %s; %ld samples kept per sample)\n",
      1e6 * (t2 - t1c) / n, info.order == 3 ? "jerk" : "acceleration",
      rc::Describe(info.status).c_str(), info.fell_back_samples);
  return 0;
}

int Run(const Options& o) {
  const rpt::CalibrationSetup setup = rpt::ReadSetupFile(o.setup);
  const auto det = rc::DetectorPositions(setup);
  const rc::ResponseModel model = rc::ResponseModel::Build(rc::DefaultResponseInputs(setup));
  const rc::SimMap map = rc::SimMap::Load(rc::kSimRelativeCountsFile);
  const double activity_bq = o.activity_uci * rpt::montecarlo::kBecquerelPerMicrocurie;

  rc::CarptSetup panel = rc::CarptSetupOf(setup);
  rc::CarptSetup fitted = panel;
  const auto curves = rc::FitCarptCurves(model, det);
  for (int d = 0; d < 12; ++d) {
    fitted.detectors[d].ea0 = curves[d].ea0;
    fitted.detectors[d].ea1 = curves[d].ea1;
    fitted.detectors[d].ea2 = curves[d].ea2;
  }
  rc::LikelihoodOptions absolute;
  absolute.absolute = true;
  absolute.activity_bq = activity_bq;
  const rc::LikelihoodEstimator est_abs(model, absolute);
  const rc::LikelihoodEstimator est_free(model, rc::LikelihoodOptions{});

  // [0] noise-free, [1] noisy
  Tally map_t[2], panel_t[2], fitted_t[2], abs_t[2], free_t[2];
  rpt::bench::VesselPositions positions(model, o.seed);
  std::mt19937_64& rng = positions.rng;
  for (int k = 0; k < o.positions; ++k) {
    const std::array<double, 3> drawn = positions.Next();
    const double* p = drawn.data();
    rc::SampleCounts s[2];
    for (int d = 0; d < 12; ++d) {
      const rpt::montecarlo::DetectorGeometry g{det[d][0], det[d][1], det[d][2]};
      const double mu = o.sampling_time *
                        rpt::montecarlo::ExpectedCountRate(g, activity_bq, p[0], p[1], p[2],
                                                           setup[d].dead_time_s, setup[d].mu_per_m);
      s[0].n[d] = mu;
      s[1].n[d] = std::poisson_distribution<long>(mu)(rng);
    }
    for (int v = 0; v < 2; ++v) {
      s[v].duration_s = o.sampling_time;
      rc::Counts12 rel;
      double sum = 0;
      for (int d = 0; d < 12; ++d) sum += rel[d] = std::max(s[v].n[d], 1.0);
      for (double& r : rel) r /= sum;
      const rc::MapMatch m = rc::ScanMap(map, rel, rc::kOfflineMisfitBound);
      if (m.index >= 0) {
        map_t[v].Add(p, map.x(m.index), map.y(m.index), map.z(m.index));
      } else {
        ++map_t[v].failed;
      }
      for (auto [cs, t] : {std::pair{&panel, &panel_t[v]}, std::pair{&fitted, &fitted_t[v]}}) {
        const rc::CarptResult c = rc::Carpt(*cs, rel);
        if (c.ok) {
          t->Add(p, rc::LimitCarptCoordinate(c.x), rc::LimitCarptCoordinate(c.y), c.z);
        } else {
          ++t->failed;
        }
      }
      for (auto [e, t] : {std::pair{&est_abs, &abs_t[v]}, std::pair{&est_free, &free_t[v]}}) {
        const rc::PositionEstimate r = e->Estimate(s[v]);
        if (!r.ok) {
          ++t->failed;
          continue;
        }
        t->Add(p, r.x, r.y, r.z);
        const double q[3] = {r.x, r.y, r.z};
        ++t->with_sigma;
        for (int c = 0; c < 3; ++c)
          t->within[c] += std::abs(q[c] - p[c]) <= std::sqrt(r.covariance[4 * c]);
      }
    }
  }
  std::printf("still tracer: %d random positions, seed %lu, %g uCi\n", o.positions, o.seed,
              o.activity_uci);
  for (int v = 0; v < 2; ++v) {
    if (v == 0) {
      std::printf("-- noise-free counts\n");
    } else {
      std::printf("-- counts of %g s\n", o.sampling_time);
    }
    map_t[v].Print("map search");
    panel_t[v].Print("CARPT, setup's curves");
    fitted_t[v].Print("CARPT, fitted curves");
    abs_t[v].Print("likelihood, activity known");
    free_t[v].Print("likelihood, activity free");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: %s [--setup setup.csv] [--positions N] [--seed S] "
                 "[--sampling-time T] [--activity UCI]\n       %s --counts COUNTFILE "
                 "[--setup setup.csv] [--activity UCI]\n(run in a calibrated working "
                 "directory with \"SimRelativeCounts.txt\")\n",
                 argv[0], argv[0]);
    return 2;
  }
  try {
    return o.counts.empty() ? Run(o) : TimeTrajectory(o);
  } catch (const rpt::Error& e) {
    std::fprintf(stderr, "likelihood_accuracy: %s\n", e.what());
    return 1;
  }
}
