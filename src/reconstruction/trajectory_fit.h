#pragma once
// Trajectory reconstruction: one smooth path fitted to all samples at once.
//
// The path is given by one position per sample, at the middle of the
// sample's counting interval; within a sample it runs on the parabola through
// that position and its two neighbours'. A sample's expected counts are the
// response integrated over its own interval along that path (three-point
// Gauss rule on each half of the interval: at 1 s the tracer crosses several
// centimetres of a response that changes steeply near a detector), so the
// tracer's motion during a sample is part of the model rather than an error.
//
// Smoothness prior, one of two, each fitted and the better one kept:
//  - order 2: the tracer's velocity is a random walk (its acceleration white
//    noise of density q, m^2/s^3), so the second difference of positions h
//    apart has variance (2/3) q h^3 per axis;
//  - order 3: its acceleration is a random walk (its jerk white noise of
//    density q, m^2/s^5), so the third difference has variance (11/20) q h^5
//    (the integral of the squared quadratic B-spline), which follows a
//    smoothly turning tracer closely where order 2 would flatten its curves;
// h the mean spacing of the knots the difference spans: the prior follows
// from the sampling times alone. Neighbouring differences are taken as
// independent. q is not fixed: it is the q at which the Laplace
// approximation of the marginal likelihood of the counts is stationary,
// found by the fixed-point update
//     q = sum_j |difference_j|^2 / v_j / (number of differences the counts
//         determine)
// (the latter 3(K - order) - tr(prior precision x posterior covariance)),
// interleaved with the Gauss-Newton steps of the path until both settle.
// Of the two fitted paths the one expected to predict fresh counts the
// better is returned: the larger log-likelihood of the counts less the
// path's effective number of parameters (3K less tr(prior precision x
// posterior covariance)). The marginal likelihood itself is no judge here:
// with neighbouring differences taken as independent, neither prior is the
// exact random process, and on smoothly turning paths the marginal
// likelihood leaned to the acceleration prior even where the jerk prior
// erred 5-20 % less; the predictive measure chose the better prior on every
// path tried, smooth or abrupt. So the path's smoothness, and its kind,
// come from the data, whatever the tracer's motion.
//
// Each fit maximises the Poisson log-likelihood of all counts plus the log
// prior by Gauss-Newton (Fisher scoring) on the block-banded normal
// equations, with step halving; positions are kept inside the vessel. With
// the activity free, one activity for the whole run is fitted alternately
// with the path, counting through the dead-time law as a given one does.
// Samples without counts on the detectors used stay out of the likelihood
// (the prior carries the path through them) and stay flagged. The per-sample
// covariance is the diagonal 3 x 3 block of the inverse of the final normal
// matrix. The velocity at a sample's middle is the derivative there of the
// parabola its counts were modelled on (the central difference of its
// neighbours' positions where samples are evenly spaced), its variance from
// the inverse's blocks between neighbouring knots.

#include <atomic>
#include <functional>
#include <vector>

#include "reconstruction/fit_status.h"
#include "reconstruction/likelihood.h"

namespace rpt::reconstruction {

struct TrajectoryInfo {
  int order = 2;  // the prior chosen: 2 (acceleration, q in m^2/s^3) or 3 (jerk, m^2/s^5)
  double q = 0;   // its noise density
  int fits = 0;   // Gauss-Newton steps taken (each with its update of q)
  // How the kept fit ended. Fell back (the per-sample estimates returned as
  // they are) for fewer than 5 samples, a sample without counting time, no
  // per-sample position to start from, when the fit of every prior tried
  // failed, or when every stretch kept its per-sample positions (below);
  // its `why` says which.
  FitStatus status;
  // Stretches where the path moved too far within a sample for the prior to
  // hold: their samples got the per-sample positions (see FitTrajectory).
  long fell_back_samples = 0;
  int fell_back_stretches = 0;
  // Per sample: 1 where the per-sample position was kept; and the reason
  // bits (deviance 2, a detector far off 4, as likelihood.h defines them)
  // of the counts against the fitted path's own expected counts.
  std::vector<char> fell_back;
  std::vector<int> reasons;
};

// After the fit, each sample is checked against the data in a window of
// itself and four neighbours on each side:
//  - Stretches the path cannot follow. Each sample's counts are predicted by
//    the path (integrated over the sample) and by its per-sample position (a
//    tracer standing there, its activity scale fitted when free); each
//    prediction scores its deviance plus twice the parameters it spends on
//    the sample (the path's share is the sample's leverage, tr(its Fisher
//    information x the posterior covariance of the knots its counts depend
//    on); the per-sample fit's 3, or 4 with the activity free). Where the
//    per-sample positions score better over the window by more than 32 a
//    sample, the tracer moved too far within a sample for the parabola and
//    the prior to follow: those samples keep their per-sample positions and
//    covariances (velocity the central difference of the positions
//    returned), and the summary says how many in how many stretches. Every
//    sample falling back is the fit falling back.
//  - The path's 1-sigma coverage on the data's own residuals: per-sample
//    position less path position, per axis in units of the per-sample
//    position's honest deviation (its variance times its own counts'
//    deviance per degree of freedom where that exceeds 1: a tracer standing
//    still does not explain a moving tracer's counts). Where the path's own
//    counts show it does not hold (their deviance per degree of freedom,
//    detectors less the samples' leverages, over the window two standard
//    errors above 1), the residuals' mean square over the window, beyond 1
//    and its own standard error, is error the path's covariance missed
//    (motion within the samples that the model does not follow): each
//    axis's variance grows by that excess times the honest per-sample
//    variance. The per-sample positions share the tracer's wander within
//    its samples with the path (both place it where it spent the sample),
//    so the residuals cannot show that part; the counts do: their deviance
//    over the window beyond its degrees of freedom and two standard errors
//    is the wander's variance weighted by the counts' information on a
//    shift of the path along each axis, shared out among the axes as the
//    path turns along them (its squared second differences over the
//    window; alike where it does not turn) and added to each axis's
//    variance (correlations kept, the velocity's deviation by the same
//    factor as its position's). Where the counts fit, the per-sample
//    positions stray by the motion within their own samples, which is no
//    error of the path, and nothing is widened.
//  - The reason bits 2 and 4 of likelihood.h are judged on the counts the
//    path predicts for the moving tracer, not a tracer standing still.
//
// Positions (and per-sample uncertainties) of the path fitted to every
// sample; `start` holds the per-sample estimates it starts from (failed ones
// take their neighbours'). Samples without any count stay flagged.
// `order` 2 or 3 fits with that prior alone; 0 fits both and keeps the one
// that predicts the better (above).
std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator& estimator,
                                            const std::vector<SampleCounts>& samples,
                                            const std::vector<PositionEstimate>& start,
                                            TrajectoryInfo* info = nullptr, int order = 0);

// A long fit's progress and cancellation: `progress` gets the share of the
// fit done (0 to 1) on the calling thread, and the fit throws rpt::Cancelled
// once *cancel is set. Both optional.
struct TrajectoryControl {
  std::function<void(double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;
};
std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator& estimator,
                                            const std::vector<SampleCounts>& samples,
                                            const std::vector<PositionEstimate>& start,
                                            TrajectoryInfo* info, int order,
                                            const TrajectoryControl& control);

}  // namespace rpt::reconstruction
