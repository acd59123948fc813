#pragma once
// Per-sample Poisson maximum likelihood: the tracer position whose expected
// counts (the response model over the sample's duration) make the twelve
// observed counts most probable, with its 3 x 3 covariance from the inverse
// Fisher information.
//
// Two variants:
//  - absolute: the tracer's activity is known; expected counts are
//    duration x observed rate (dead-time law) and
//        L(p) = sum_i n_i log mu_i(p) - mu_i(p)
//  - free scale: the activity is unknown; mu_i = c e_i(p) with the scale c
//    profiled out (c = N / sum e), which leaves
//        L(p) = sum_i n_i log e_i(p) - N log sum_i e_i(p)
//    (N the total count). Only the relative counts matter, as for the map.
//
// Steps: an exact global search over the grid nodes (every node's
// log-likelihood from the calibration's own values, detectors summed 1..12 in
// order, the largest wins and among equal values the first node in grid
// order), then Fisher scoring from that node with step halving, every trial
// point moved into the vessel first. A sample without counts, or whose
// information matrix is not positive definite, fails: the caller keeps the
// previous position and marks the sample.

#include <array>

#include "reconstruction/response_model.h"

namespace rpt::reconstruction {

struct SampleCounts {
  Values12 n{};             // counts of detectors 1..12
  double duration_s = 1.0;  // the sample's counting time
};

struct LikelihoodOptions {
  bool absolute = false;     // activity known
  double activity_bq = 0.0;  // absolute variant only
  int max_iterations = 25;
};

struct PositionEstimate {
  bool ok = false;
  double x = 0, y = 0, z = 0;
  std::array<double, 9> covariance{};  // row-major 3 x 3, m^2
  double log_likelihood = 0;
  int node = -1;  // the global search's node
};

// The grid search's per-node tables, built once per model and variant.
class GridTables {
 public:
  GridTables(const ResponseModel& model, const LikelihoodOptions& options);
  // Node log-likelihood (up to a constant independent of the node):
  // absolute: sum_i n_i log r_i - T sum_i r_i; free: sum_i n_i log e_i - N log sum e.
  double NodeScore(const SampleCounts& s, int node) const;
  // The best node, vectorised across nodes; equals LiteralGridSearch.
  int Search(const SampleCounts& s) const;

 private:
  bool absolute_;
  // log r_i (absolute) or log e_i (free), in single precision: the search
  // streams these tables once per sample, and half the bytes is nearly half
  // the time; 1e-7 relative of a logarithm is far below the Poisson spread.
  std::array<std::vector<float>, 12> log_;
  std::vector<double> sum_;  // sum r_i (absolute) or log sum e_i (free)
};

// The same search written plainly, node after node: the reference.
int LiteralGridSearch(const GridTables& tables, const SampleCounts& s);

class LikelihoodEstimator {
 public:
  // The model must outlive the estimator.
  LikelihoodEstimator(const ResponseModel& model, const LikelihoodOptions& options);
  PositionEstimate Estimate(const SampleCounts& s) const;

  // Log-likelihood at p (same constant as the search) with its gradient and
  // the Fisher information (row-major 3 x 3) at p.
  double Evaluate(const SampleCounts& s, const double p[3], double grad[3], double fisher[9]) const;
  const ResponseModel& model() const { return model_; }
  const LikelihoodOptions& options() const { return options_; }

 private:
  const ResponseModel& model_;
  LikelihoodOptions options_;
  GridTables tables_;
};

}  // namespace rpt::reconstruction
