#include "reconstruction/carpt_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <vector>

#include "reconstruction/carpt.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

// The joint refinement reconstructs every kFitNodeStride-th node: a stride
// prime to the 40 azimuths of a ring, so every level, ring and azimuth is
// represented.
constexpr int kFitNodeStride = 7;
constexpr int kFitIterations = 100;
constexpr int kFitRounds = 3;
constexpr double kErrorFloor = 0.002;  // metres

// The caller's progress and cancel hooks, with the share of the whole fit
// each stage stands for.
struct Hook {
  const CarptFitControl& control;
  static constexpr double kFirstStage = 0.05, kJointEnd = 0.9;
  void Report(double fraction) const {
    if (control.progress) control.progress(std::clamp(fraction, 0.0, 1.0));
  }
  void Check() const {
    if (control.cancel != nullptr && control.cancel->load()) throw Cancelled();
  }
};

// Least squares of d against [1, R^b]; returns the rms residual.
double SolveLinear(const std::vector<double>& R, const std::vector<double>& d, double b,
                   CarptCurve* c) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < R.size(); ++i) {
    const double x = std::pow(R[i], b);
    n += 1;
    sx += x;
    sy += d[i];
    sxx += x * x;
    sxy += x * d[i];
  }
  const double det = n * sxx - sx * sx;
  if (!(det > 0)) return INFINITY;
  c->ea0 = (n * sxy - sx * sy) / det;
  c->ea2 = (sy - c->ea0 * sx) / n;
  c->ea1 = b;
  double ss = 0;
  for (size_t i = 0; i < R.size(); ++i) {
    const double r = d[i] - (c->ea2 + c->ea0 * std::pow(R[i], b));
    ss += r * r;
  }
  return std::sqrt(ss / n);
}

// Relative count of every detector at every node: its efficiency over the
// sum of the twelve.
std::vector<Counts12> NodeRelativeCounts(const ResponseModel& model) {
  std::vector<Counts12> R(ResponseModel::kNodes);
  for (int j = 0; j < ResponseModel::kNodes; ++j) {
    double sum = 0;
    for (int i = 0; i < 12; ++i) sum += model.NodeEfficiency(i, j);
    for (int i = 0; i < 12; ++i) R[j][i] = model.NodeEfficiency(i, j) / sum;
  }
  return R;
}

// Each detector's curve fitted on its own, least squares in distance.
std::array<CarptCurve, 12> FitDistanceCurves(const ResponseModel& model,
                                             const std::array<std::array<double, 3>, 12>& detectors,
                                             const Hook& hook) {
  std::array<CarptCurve, 12> out;
  for (int d = 0; d < 12; ++d) {
    hook.Check();
    hook.Report(Hook::kFirstStage * d / 12);
    std::vector<double> R, dist;
    for (int j = 0; j < ResponseModel::kNodes; ++j) {
      double sum = 0;
      for (int i = 0; i < 12; ++i) sum += model.NodeEfficiency(i, j);
      const double dx = model.NodeX(j) - detectors[d][0], dy = model.NodeY(j) - detectors[d][1],
                   dz = model.NodeZ(j) - detectors[d][2];
      R.push_back(model.NodeEfficiency(d, j) / sum);
      dist.push_back(100.0 * std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The residual is not unimodal in Ea1 over [-3, -0.01] (a flat stretch
    // where Ea0 drops to nothing can hide the true minimum from a bracket
    // of the whole range), so the bracket comes from a scan first.
    constexpr double kLo = -3.0, kHi = -0.01;
    constexpr int kScan = 60;
    int best_i = 0;
    double best_f = INFINITY;
    for (int i = 0; i <= kScan; ++i) {
      CarptCurve c;
      const double f = SolveLinear(R, dist, kLo + (kHi - kLo) * i / kScan, &c);
      if (f < best_f) {
        best_f = f;
        best_i = i;
      }
    }
    double a = kLo + (kHi - kLo) * std::max(best_i - 1, 0) / kScan;
    double b = kLo + (kHi - kLo) * std::min(best_i + 1, kScan) / kScan;
    const double g = 0.6180339887498949;
    CarptCurve c1, c2;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = SolveLinear(R, dist, x1, &c1), f2 = SolveLinear(R, dist, x2, &c2);
    for (int it = 0; it < 60; ++it) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - g * (b - a);
        f1 = SolveLinear(R, dist, x1, &c1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + g * (b - a);
        f2 = SolveLinear(R, dist, x2, &c2);
      }
    }
    CarptCurve best;
    best.rms_cm = SolveLinear(R, dist, 0.5 * (a + b), &best);
    out[d] = best;
  }
  return out;
}

// Coefficients of detector d are parameters 3d, 3d+1, 3d+2 = Ea0, Ea1, Ea2.
using Params = Eigen::Matrix<double, 36, 1>;

CarptSetup SetupOf(const std::array<std::array<double, 3>, 12>& detectors, double n,
                   const Params& p) {
  CarptSetup s;
  s.weight_exponent = n;
  for (int d = 0; d < 12; ++d) {
    s.detectors[d].x_cm = 100 * detectors[d][0];
    s.detectors[d].y_cm = 100 * detectors[d][1];
    s.detectors[d].z_cm = 100 * detectors[d][2];
    s.detectors[d].ea0 = p(3 * d);
    s.detectors[d].ea1 = p(3 * d + 1);
    s.detectors[d].ea2 = p(3 * d + 2);
  }
  return s;
}

// Reconstruction error (metres) of one node; false when CARPT gives no position.
bool NodeError(const CarptSetup& s, const ResponseModel& model, const Counts12& R, int j,
               double e[3]) {
  const CarptResult c = Carpt(s, R);
  if (!c.ok) return false;
  e[0] = c.x - model.NodeX(j);
  e[1] = c.y - model.NodeY(j);
  e[2] = c.z - model.NodeZ(j);
  return true;
}

// A failed node counts as this error (metres) in every coordinate: larger
// than any position inside the vessel can be off, so a step that loses a
// node is never taken for an improvement.
constexpr double kFailedError = 1.0;

// Sum of the nodes' squared errors, each weighted by its own weight.
double Cost(const CarptSetup& s, const ResponseModel& model, const std::vector<Counts12>& R,
            const std::vector<int>& nodes, const std::vector<double>& weight) {
  double cost = 0;
  for (size_t k = 0; k < nodes.size(); ++k) {
    double e[3];
    if (!NodeError(s, model, R[nodes[k]], nodes[k], e)) e[0] = e[1] = e[2] = kFailedError;
    cost += weight[k] * (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
  }
  return cost;
}

// Mean 3-D error (metres) over the nodes, failed nodes counted as kFailedError.
double MeanError(const CarptSetup& s, const ResponseModel& model, const std::vector<Counts12>& R,
                 const std::vector<int>& nodes, const std::vector<double>& volume,
                 std::vector<double>* errors) {
  double sum = 0, total = 0;
  errors->resize(nodes.size());
  for (size_t k = 0; k < nodes.size(); ++k) {
    double e[3];
    if (!NodeError(s, model, R[nodes[k]], nodes[k], e)) e[0] = e[1] = e[2] = kFailedError;
    (*errors)[k] = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    sum += volume[k] * (*errors)[k];
    total += volume[k];
  }
  return sum / total;
}

// The curve stays physical: distance falls as the relative count grows
// (Ea0 > 0, Ea1 < 0, Ea1 within the range of the per-detector fit) and is
// positive at the largest relative count of the calibration.
bool Physical(const Params& p, const std::array<double, 12>& r_max) {
  for (int d = 0; d < 12; ++d) {
    const double a0 = p(3 * d), a1 = p(3 * d + 1), a2 = p(3 * d + 2);
    if (!(a0 > 0) || !(a1 <= -0.01) || !(a1 >= -3.0)) return false;
    if (!(a2 + a0 * std::pow(r_max[d], a1) > 0)) return false;
  }
  return true;
}

// What the joint refinement works on: the calibration's relative counts, the
// fitted subset of nodes, their volume weights and the largest relative
// count of every detector.
struct JointProblem {
  const ResponseModel& model;
  const std::array<std::array<double, 3>, 12>& detectors;
  double n = 1.0;
  std::vector<Counts12> R;
  std::array<double, 12> r_max{};
  std::vector<int> nodes;
  std::vector<double> volume;

  CarptSetup Setup(const Params& p) const { return SetupOf(detectors, n, p); }
};

JointProblem MakeJointProblem(const ResponseModel& model,
                              const std::array<std::array<double, 3>, 12>& detectors, double n) {
  JointProblem pb{model, detectors, n, NodeRelativeCounts(model), {}, {}, {}};
  for (const Counts12& r : pb.R)
    for (int d = 0; d < 12; ++d) pb.r_max[d] = std::max(pb.r_max[d], r[d]);
  for (int j = 0; j < ResponseModel::kNodes; j += kFitNodeStride) pb.nodes.push_back(j);
  // The grid's rings are evenly spaced in radius, so nodes crowd near the
  // axis; each node is weighted by the volume it stands for (its distance
  // from the axis times the wall radius of its level), so that the fit
  // minimises the error over the vessel's volume rather than over the
  // crowded centre.
  pb.volume.resize(pb.nodes.size());
  for (size_t k = 0; k < pb.nodes.size(); ++k) {
    const int j = pb.nodes[k];
    pb.volume[k] =
        std::hypot(model.NodeX(j), model.NodeY(j)) * ResponseModel::WallRadius(model.NodeZ(j));
  }
  return pb;
}

// The Gauss-Newton normal equations J^T W J and J^T W e at p. Only Ea*_d
// moves detector d's distance, so the Jacobian comes from the position's
// derivative by each distance (a central difference through Ea2, which
// shifts the distance by exactly its own step) times the curve's derivative
// by its coefficients. A node CARPT cannot place (at p or a difference
// point) contributes nothing.
void NormalEquations(const JointProblem& pb, const Params& p, const std::vector<double>& weight,
                     Eigen::Matrix<double, 36, 36>* JtJ, Params* Jtr) {
  constexpr double kStep = 1e-3;  // cm
  const CarptSetup s = pb.Setup(p);
  JtJ->setZero();
  Jtr->setZero();
  for (size_t n = 0; n < pb.nodes.size(); ++n) {
    const int j = pb.nodes[n];
    const Counts12& R = pb.R[j];
    double e[3];
    if (!NodeError(s, pb.model, R, j, e)) continue;
    Eigen::Matrix<double, 3, 36> J = Eigen::Matrix<double, 3, 36>::Zero();
    bool ok = true;
    for (int d = 0; d < 12 && ok; ++d) {
      CarptSetup sp = s, sm = s;
      sp.detectors[d].ea2 += kStep;
      sm.detectors[d].ea2 -= kStep;
      double ep[3], em[3];
      ok = NodeError(sp, pb.model, R, j, ep) && NodeError(sm, pb.model, R, j, em);
      if (!ok) break;
      const double rb = std::pow(R[d], p(3 * d + 1));
      const double dd[3] = {rb, p(3 * d) * rb * std::log(R[d]), 1.0};
      for (int c = 0; c < 3; ++c) {
        const double g = (ep[c] - em[c]) / (2 * kStep);
        for (int k = 0; k < 3; ++k) J(c, 3 * d + k) = g * dd[k];
      }
    }
    if (!ok) continue;
    JtJ->noalias() += weight[n] * (J.transpose() * J);
    Jtr->noalias() += weight[n] * (J.transpose() * Eigen::Vector3d(e[0], e[1], e[2]));
  }
}

// One round of Levenberg-Marquardt on the weighted squared reconstruction
// error from p. A step is taken only when it lowers the weighted sum and
// keeps every curve physical; the round ends when a step gains less than
// 1e-9 of the sum (converged), when no damping finds such a step (step
// failed: p is where the descent stopped), or at kFitIterations.
FitStatus LevenbergMarquardtRound(const JointProblem& pb, const std::vector<double>& weight,
                                  Params* p, int round, const Hook& hook) {
  double cost = Cost(pb.Setup(*p), pb.model, pb.R, pb.nodes, weight);
  double lambda = 1e-3;
  Eigen::Matrix<double, 36, 36> JtJ;
  Params Jtr;
  for (int it = 0; it < kFitIterations; ++it) {
    hook.Check();
    // Rounds mostly converge within a few tens of iterations: the round's
    // share fills as 1 - exp(-it / 15), and what is left of it when the
    // round ends is handed on at once.
    hook.Report(Hook::kFirstStage + (Hook::kJointEnd - Hook::kFirstStage) *
                                        (round + 1 - std::exp(-it / 15.0)) / kFitRounds);
    NormalEquations(pb, *p, weight, &JtJ, &Jtr);
    bool accepted = false, converged = false;
    while (lambda < 1e12) {
      Eigen::Matrix<double, 36, 36> A = JtJ;
      for (int k = 0; k < 36; ++k) A(k, k) += lambda * std::max(JtJ(k, k), 1e-12);
      const Params next = *p - A.ldlt().solve(Jtr);
      if (next.allFinite() && Physical(next, pb.r_max)) {
        const double c = Cost(pb.Setup(next), pb.model, pb.R, pb.nodes, weight);
        if (c < cost) {
          converged = cost - c < 1e-9 * cost;
          *p = next;
          cost = c;
          lambda = std::max(lambda / 10, 1e-9);
          accepted = true;
          break;
        }
      }
      lambda *= 10;
    }
    if (converged) return {Termination::kConverged, it + 1, ""};
    if (!accepted) return {Termination::kStepFailed, it + 1, "no damped step lowered the error"};
  }
  return {Termination::kIterationCap, kFitIterations, ""};
}

// The joint refinement from stage 1's p: kFitRounds rounds, each after the
// first reweighting every node by 1 / its error of the round before; the
// round with the lowest volume-weighted mean error wins.
//
// The operator judges the mean error, which the squared errors of a few
// poorly placed nodes would dominate; the reweighting (iteratively
// reweighted least squares) turns the sum of squares towards it.
FitStatus RefineJointly(const JointProblem& pb, Params* p, const Hook& hook) {
  if (!std::isfinite(pb.n))
    return {Termination::kFellBack, 0,
            "the per-detector curves: the weight exponent is not finite"};
  if (!Physical(*p, pb.r_max))
    return {Termination::kFellBack, 0, "the per-detector curves: they are not physical"};
  std::vector<double> weight = pb.volume, errors;
  Params best_p = *p;
  double best_mean = INFINITY;
  FitStatus best_status;
  int iterations = 0;
  for (int round = 0; round < kFitRounds; ++round) {
    const FitStatus status = LevenbergMarquardtRound(pb, weight, p, round, hook);
    iterations += status.iterations;
    const double mean = MeanError(pb.Setup(*p), pb.model, pb.R, pb.nodes, pb.volume, &errors);
    if (mean < best_mean) {
      best_mean = mean;
      best_p = *p;
      best_status = status;
    }
    // A floor keeps a node placed almost exactly from taking all the weight.
    for (size_t n = 0; n < pb.nodes.size(); ++n)
      weight[n] = pb.volume[n] / std::max(errors[n], kErrorFloor);
  }
  *p = best_p;
  best_status.iterations = iterations;
  return best_status;
}

// The distance residual (cm rms over every grid node) of detector d's curve.
double DistanceResidual(const JointProblem& pb, int d, const CarptCurve& c) {
  double ss = 0;
  for (int j = 0; j < ResponseModel::kNodes; ++j) {
    const double dist = 100 * std::hypot(pb.model.NodeX(j) - pb.detectors[d][0],
                                         pb.model.NodeY(j) - pb.detectors[d][1],
                                         pb.model.NodeZ(j) - pb.detectors[d][2]);
    const double r = dist - (c.ea2 + c.ea0 * std::pow(pb.R[j][d], c.ea1));
    ss += r * r;
  }
  return std::sqrt(ss / ResponseModel::kNodes);
}

// CARPT with the curves p on every grid node.
CarptFitQuality QualityOverTheGrid(const JointProblem& pb, const Params& p, const Hook& hook) {
  CarptFitQuality quality;
  const CarptSetup s = pb.Setup(p);
  double sum = 0, ss = 0;
  int n = 0;
  for (int j = 0; j < ResponseModel::kNodes; ++j) {
    if (j % 1024 == 0) {
      hook.Check();
      hook.Report(Hook::kJointEnd + (1 - Hook::kJointEnd) * j / ResponseModel::kNodes);
    }
    double e[3];
    if (!NodeError(s, pb.model, pb.R[j], j, e)) {
      ++quality.failed;
      continue;
    }
    const double m = 1000 * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    sum += m;
    ss += m * m;
    ++n;
  }
  if (n > 0) {
    quality.mean_error_mm = sum / n;
    quality.rms_error_mm = std::sqrt(ss / n);
  }
  return quality;
}

}  // namespace

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors,
                                          double weight_exponent, CarptFitQuality* quality) {
  return FitCarptCurves(model, detectors, weight_exponent, quality, CarptFitControl{});
}

std::array<CarptCurve, 12> FitCarptCurves(const ResponseModel& model,
                                          const std::array<std::array<double, 3>, 12>& detectors,
                                          double weight_exponent, CarptFitQuality* quality,
                                          const CarptFitControl& control) {
  const Hook hook{control};
  std::array<CarptCurve, 12> out = FitDistanceCurves(model, detectors, hook);
  hook.Check();
  const JointProblem pb = MakeJointProblem(model, detectors, weight_exponent);
  Params p;
  for (int d = 0; d < 12; ++d) p.segment<3>(3 * d) << out[d].ea0, out[d].ea1, out[d].ea2;
  hook.Report(Hook::kFirstStage);
  const FitStatus status = RefineJointly(pb, &p, hook);
  hook.Report(Hook::kJointEnd);
  for (int d = 0; d < 12; ++d) {
    out[d].ea0 = p(3 * d);
    out[d].ea1 = p(3 * d + 1);
    out[d].ea2 = p(3 * d + 2);
    out[d].rms_cm = DistanceResidual(pb, d, out[d]);
  }
  if (quality) {
    *quality = QualityOverTheGrid(pb, p, hook);
    quality->status = status;
  }
  hook.Report(1.0);
  return out;
}

}  // namespace rpt::reconstruction
