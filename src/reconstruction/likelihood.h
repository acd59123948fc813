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
//  - free activity: the activity A is unknown and profiled out: at each p
//    the most probable A, with mu_i = duration x observed rate of A through
//    the same dead-time law. Without dead time (c = N / sum e) this is
//        L(p) = sum_i n_i log e_i(p) - N log sum_i e_i(p)
//    (N the total count), where only the relative counts matter, as for the
//    map; with it, a linear scale would count too much near a detector and
//    push the position away from it. The grid search's node scores keep the
//    linear form (they choose starts; the climb uses the law).
//
// Steps: an exact global search over the grid nodes (every node's
// log-likelihood from the calibration's own values, detectors summed 1..12 in
// order, the largest wins and among equal values the first node in grid
// order), then Fisher scoring from that node with step halving, every trial
// point moved into the vessel first. A sample without counts, or whose
// information matrix is not positive definite, fails: the caller keeps the
// previous position and marks the sample.
//
// The position reported is, by default, the posterior mean for a tracer
// equally likely anywhere in the vessel, not the maximum itself: the mean
// has the smaller expected error wherever the likelihood is skewed (it falls
// off faster towards the nearer detectors), cut by the wall, or has more
// than one maximum, which at a few hundred counts per detector is common
// (the mean 3-D error of a still tracer at 1 s drops by about 6 %, of the
// moving tracer at 1 s by 8 %). Up to three further maxima are refined from
// the best grid nodes away from the first (see kModeStarts in the source).
// Around each maximum, three-point Gauss-Hermite quadrature (27 points) over
// the Gaussian of the maximum and its inverse Fisher information gives the
// local posterior mean and mass, each point weighted by the ratio of the
// likelihood to that Gaussian and points outside the vessel weighted 0; the
// estimate is the mass-weighted mean over the maxima. The covariance and
// log-likelihood reported are those of the heaviest maximum.

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "reconstruction/fit_status.h"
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
  // Report the posterior mean (above); false reports the maximum.
  bool posterior_mean = true;
  // Detectors (0-based) left out of the likelihood: excluded by the operator
  // or dead for the run. Their counts are ignored wherever they appear.
  std::array<bool, 12> excluded{};
};

// How well a fitted position explains its sample's counts. Reason bits
// (the uncertainty companion's "Reason" column is their sum):
//   1  no position (no counts, flat likelihood): the fit failed
//   2  the Poisson deviance is beyond its chi-square level at p = 0.001
//      (degrees of freedom: detectors used less 3, less 4 with the scale free)
//   4  a detector is far off its expected count: |Pearson residual| > 6
//      with the deviance also above its level at p = 0.05
//   8  known activity: the counts' own scale (total observed over total
//      expected) is off 1 by more than 25 % and by more than 5 of its
//      Poisson standard deviations
//  16  the position is within 2 mm of the vessel's boundary (wall, floor or
//      top of the calibrated volume), where the fit was held back
// A flagged sample's covariance is widened by the deviance per degree of
// freedom w (at least 1; with reason 8, that of the activity left free at
// the position, since the counts contradict the one given), and then each
// axis' deviation is set to at least the distance the data allow along
// that axis. Walking out from the position both ways (steps of half the
// widened deviation, at least 1 mm, up to 16 of it), that is the farther
// distance at which the log-likelihood of the model falls 0.5 w below the
// highest value met (the maximum's included), or at which the line leaves
// the vessel; there, if the likelihood still rises outwards, the model
// holds no values beyond, and the climb is carried on by one Newton step
// along the axis from the slope and information at the last point inside,
// plus the deviation that information gives. Correlations are kept. With
// reason 8 the walk uses the likelihood with the activity left free.
enum SampleReason : int {
  kReasonNoFit = 1,
  kReasonDeviance = 2,
  kReasonDetector = 4,
  kReasonActivity = 8,
  kReasonBoundary = 16,
};
struct SampleCheck {
  int reasons = 0;
  double deviance = 0;
  int dof = 0;
  int worst_detector = -1;    // of the largest |Pearson residual|
  double worst_residual = 0;  // its Pearson residual
  double scale = 1;           // observed over expected total (known activity)
};

struct PositionEstimate {
  bool ok = false;
  double x = 0, y = 0, z = 0;
  std::array<double, 9> covariance{};  // row-major 3 x 3, m^2
  double log_likelihood = 0;           // at the maximum
  int node = -1;                       // the global search's node
  // The trajectory fit's velocity of the path at the sample's position time
  // (m/s) and its standard deviations per axis; has_velocity false from
  // every other estimate.
  bool has_velocity = false;
  std::array<double, 3> velocity{}, velocity_sigma{};
  // How the climb to the reported maximum ended (Fisher scoring steps);
  // fell back when the sample has no usable likelihood (no counts, no
  // counting time).
  FitStatus fit;
  // The maximum lies on the vessel's boundary (the climb was held there).
  bool on_boundary = false;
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

  // The `count` (at most kMaxTop) best nodes scoring more than the best
  // less `window`, best first, equal scores in grid order, in the same single
  // pass over the clusters; returns the best node.
  static constexpr int kMaxTop = 32;
  struct NodeScoreEntry {
    double score;
    int node;
  };
  using NodeScoreList = std::vector<NodeScoreEntry>;
  int SearchTop(const SampleCounts& s, int count, NodeScoreList* top,
                double window = INFINITY) const;

 private:
  bool absolute_;
  // The nodes in clusters of kClusterSize neighbours (a few levels, rings
  // and azimuths, about 2 cm across): position i of the tables holds node
  // order_[i], cluster c positions [c kClusterSize, (c + 1) kClusterSize).
  // With counts >= 0 a node's score is at most sum_i n_i (largest log of
  // column i over its cluster) - k (smallest sum term), so a cluster whose
  // bound lies below what a node must beat to enter the list is skipped
  // unread: the result is that of scanning every node.
  static constexpr int kClusterSize = 16;
  // log r_i (absolute) or log e_i (free), in single precision: half the bytes
  // is nearly half the time, and 1e-7 relative of a logarithm is far below
  // the Poisson spread. Cluster by cluster, column by column within one:
  // [cluster][detector][kClusterSize].
  std::vector<float> log_;
  std::vector<double> sum_;            // sum r_i (absolute) or log sum e_i (free), by position
  std::vector<int> order_, position_;  // position -> node, node -> position
  std::array<std::vector<double>, 12> cluster_max_;
  std::vector<double> cluster_min_sum_;
  std::array<double, 12> abs_max_{};  // largest |log| of each column
  double abs_max_sum_ = 0;            // largest |sum term|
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
  // Checks `e` against the counts of `s` (see SampleCheck) and, for a
  // flagged sample, widens e->covariance. A failed estimate gets reason 1.
  SampleCheck Check(const SampleCounts& s, PositionEstimate* e) const;
  bool Uses(int d) const { return !options_.excluded[d]; }
  const LikelihoodOptions& options() const { return options_; }

 private:
  // Fisher scoring from a grid node; the maximum, its covariance.
  // `joins`, if given, is asked after every step whether the climb has
  // reached a maximum already known; if so the climb is abandoned (not ok).
  PositionEstimate Refine(const SampleCounts& s, int node,
                          const std::function<bool(const double*)>& joins = {}) const;
  // The log-likelihood alone (the climb's trial points, the posterior
  // mean's quadrature points): Evaluate's value to the bit, so that a climb
  // deciding by it and reporting Evaluate's agrees with itself.
  double LogLikelihood(const SampleCounts& s, const double p[3]) const;
  // The same with the activity known (the options') or free.
  double LogLikelihood(const SampleCounts& s, const double p[3], bool absolute) const;
  // Sets each axis' deviation of a flagged sample to at least the distance
  // the data allow (see SampleReason).
  void AllowedDistances(const SampleCounts& s, const SampleCheck& c, double widen,
                        PositionEstimate* e) const;
  // Free activity: the most probable activity (Bq) for efficiencies e, with
  // each used detector's expected count, its derivative by the efficiency,
  // and 1 + dead time x true rate there.
  double FreeActivity(const SampleCounts& s, const Values12& e, Values12* mu, Values12* dmu_de,
                      Values12* q) const;
  // Moves `out` from the maximum to the posterior mean; false when no
  // quadrature point lies in the vessel (the maximum is kept).
  bool PosteriorMean(const SampleCounts& s, PositionEstimate* out,
                     double* log_mass = nullptr) const;

  const ResponseModel& model_;
  LikelihoodOptions options_;
  GridTables tables_;
};

}  // namespace rpt::reconstruction
