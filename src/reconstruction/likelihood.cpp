// Built with -ffp-contract=off: the vectorised search and its literal
// reference form every node's sum in the same order, to the bit.
#include "reconstruction/likelihood.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "util/target_clones.h"

namespace rpt::reconstruction {

GridTables::GridTables(const ResponseModel& model, const LikelihoodOptions& options)
    : absolute_(options.absolute) {
  const int n = ResponseModel::kNodes;
  for (auto& v : log_) v.assign(n, 0.0f);
  sum_.resize(n);
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int d = 0; d < 12; ++d) {
      if (options.excluded[d]) continue;  // its column stays 0
      const double e = model.NodeEfficiency(d, j);
      const double v = absolute_ ? model.Rate(d, options.activity_bq, e, nullptr) : e;
      log_[d][j] = static_cast<float>(std::log(v));
      s += v;
    }
    sum_[j] = absolute_ ? s : std::log(s);
  }
}

double GridTables::NodeScore(const SampleCounts& s, int j) const {
  double acc = 0.0;
  for (int d = 0; d < 12; ++d) acc = acc + s.n[d] * static_cast<double>(log_[d][j]);
  if (absolute_) return acc - s.duration_s * sum_[j];
  double total = 0;
  for (int d = 0; d < 12; ++d) total += s.n[d];
  return acc - total * sum_[j];
}

int LiteralGridSearch(const GridTables& tables, const SampleCounts& s) {
  int best = -1;
  double best_score = 0;
  for (int j = 0; j < ResponseModel::kNodes; ++j) {
    const double v = tables.NodeScore(s, j);
    if (best < 0 || v > best_score) {
      best = j;
      best_score = v;
    }
  }
  return best;
}

namespace {

constexpr int kChunk = 256;

// A maximum this close to the boundary was held there by Confine.
constexpr double kOnBoundary = 1e-4;  // metres
// A reported position this close to the boundary is flagged.
constexpr double kNearBoundary = 0.002;  // metres

// Distance inside the vessel's boundary: wall (measured radially), floor, top.
double BoundaryDistance(const double p[3], double top) {
  const double r = std::hypot(p[0], p[1]);
  return std::min({ResponseModel::WallRadius(p[2]) - r, p[2], top - p[2]});
}

// Chi-square quantile (Wilson-Hilferty), z the standard normal quantile.
double ChiSquareQuantile(int dof, double z) {
  const double k = dof;
  const double a = 2.0 / (9.0 * k);
  const double c = 1.0 - a + z * std::sqrt(a);
  return k * c * c * c;
}
constexpr double kZ001 = 3.0902;       // p = 0.001
constexpr double kZ05 = 1.6449;        // p = 0.05
constexpr double kFarDetector = 6.0;   // |Pearson residual|
constexpr double kActivityOff = 0.25;  // relative
constexpr double kActivitySigmas = 5.0;

// Further maxima: up to kModeStarts starts in all, taken from the
// kModeCandidates best nodes in score order, each more than kModeSeparation
// from every start before it and within kModeWindow of the best score (a
// node further below carries no weight worth a refinement). Maxima closer
// than kModeDistinct are one.
constexpr int kModeCandidates = 16;
constexpr int kModeStarts = 4;
constexpr double kModeWindow = 30.0;
constexpr double kModeSeparation = 0.01;  // metres
constexpr double kModeDistinct = 0.002;   // metres
constexpr double kJoinsMode = 1.0;
constexpr double kNegligibleMass = 25.0;  // e^-25 of the heaviest maximum's mass

// Scores of nodes [start, start + len): the twelve weighted columns in
// detector order, then the sum term, the same operations as NodeScore.
RPT_TARGET_CLONES void ChunkScores(const std::array<std::vector<float>, 12>& log, const double* n,
                                   const double* sum, double k, int start, int len, double* acc) {
  for (int i = 0; i < len; ++i) acc[i] = 0.0;
  for (int d = 0; d < 12; ++d) {
    const double w = n[d];
    const float* col = log[d].data() + start;
    for (int i = 0; i < len; ++i) acc[i] = acc[i] + w * static_cast<double>(col[i]);
  }
  const double* sm = sum + start;
  for (int i = 0; i < len; ++i) acc[i] = acc[i] - k * sm[i];
}

// Whether any of the chunk's scores exceeds `threshold`: most chunks hold
// no node for the list, and this pass over them vectorises where the list's
// insertion cannot.
RPT_TARGET_CLONES bool AnyAbove(const double* acc, int len, double threshold) {
  int any = 0;
  for (int i = 0; i < len; ++i) any |= acc[i] > threshold;
  return any != 0;
}

}  // namespace

int GridTables::Search(const SampleCounts& s) const {
  NodeScoreList top;
  return SearchTop(s, 1, &top);
}

int GridTables::SearchTop(const SampleCounts& s, int count, NodeScoreList* top,
                          double window) const {
  count = std::clamp(count, 1, kMaxTop);
  const int n = ResponseModel::kNodes;
  double total = 0;
  for (int d = 0; d < 12; ++d) total += s.n[d];
  const double k = absolute_ ? s.duration_s : total;
  top->clear();
  // What a node must beat to enter: the list's last when it is full, and the
  // best so far less the window.
  auto threshold = [&] {
    double t = -INFINITY;
    if (!top->empty()) t = top->front().score - window;
    if (static_cast<int>(top->size()) == count) t = std::max(t, top->back().score);
    return t;
  };
  alignas(64) double acc[kChunk];
  for (int start = 0; start < n; start += kChunk) {
    const int len = std::min(kChunk, n - start);
    ChunkScores(log_, s.n.data(), sum_.data(), k, start, len, acc);
    double t = threshold();
    if (!top->empty() && !AnyAbove(acc, len, t)) continue;
    for (int i = 0; i < len; ++i) {
      if (!top->empty() && !(acc[i] > t)) continue;
      // The list is sorted best first; a node enters behind every node of
      // the same score, so among equal scores the first in grid order leads.
      if (static_cast<int>(top->size()) == count) top->pop_back();
      auto at = top->end();
      while (at != top->begin() && !((at - 1)->score >= acc[i])) --at;
      top->insert(at, NodeScoreEntry{acc[i], start + i});
      t = threshold();
    }
  }
  // Nodes taken in before the best was found may lie outside its window.
  while (!top->empty() && !(top->back().score > top->front().score - window)) top->pop_back();
  return top->empty() ? -1 : top->front().node;
}

LikelihoodEstimator::LikelihoodEstimator(const ResponseModel& model,
                                         const LikelihoodOptions& options)
    : model_(model), options_(options), tables_(model, options) {}

double LikelihoodEstimator::Evaluate(const SampleCounts& s, const double p[3], double grad[3],
                                     double fisher[9]) const {
  Values12 e;
  Gradients12 ge;
  model_.Efficiencies(p[0], p[1], p[2], &e, &ge);
  double L = 0;
  Eigen::Vector3d g = Eigen::Vector3d::Zero();
  Eigen::Matrix3d F = Eigen::Matrix3d::Zero();
  if (options_.absolute) {
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      double dr;
      const double r = model_.Rate(d, options_.activity_bq, e[d], &dr);
      const double mu = s.duration_s * r;
      const Eigen::Vector3d dmu = s.duration_s * dr * Eigen::Vector3d(ge[d][0], ge[d][1], ge[d][2]);
      L += s.n[d] * std::log(mu) - mu;
      g += (s.n[d] / mu - 1.0) * dmu;
      F += dmu * dmu.transpose() / mu;
    }
  } else {
    double N = 0, E = 0;
    Eigen::Vector3d sum_ge = Eigen::Vector3d::Zero();
    Eigen::Matrix3d outer = Eigen::Matrix3d::Zero();
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      const Eigen::Vector3d gd(ge[d][0], ge[d][1], ge[d][2]);
      N += s.n[d];
      E += e[d];
      L += s.n[d] * std::log(e[d]);
      g += s.n[d] / e[d] * gd;
      sum_ge += gd;
      outer += gd * gd.transpose() / e[d];
    }
    L -= N * std::log(E);
    g -= N / E * sum_ge;
    // Fisher information of the position with the scale c = N / E profiled.
    const double c = N / E;
    F = c * (outer - sum_ge * sum_ge.transpose() / E);
  }
  if (grad) {
    for (int i = 0; i < 3; ++i) grad[i] = g[i];
  }
  if (fisher) {
    for (int i = 0; i < 9; ++i) fisher[i] = F(i / 3, i % 3);
  }
  return L;
}

double LikelihoodEstimator::LogLikelihood(const SampleCounts& s, const double p[3]) const {
  Values12 e;
  model_.Efficiencies(p[0], p[1], p[2], &e, nullptr);
  double L = 0;
  if (options_.absolute) {
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      const double mu = s.duration_s * model_.Rate(d, options_.activity_bq, e[d], nullptr);
      L += s.n[d] * std::log(mu) - mu;
    }
  } else {
    double N = 0, E = 0;
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      N += s.n[d];
      E += e[d];
      L += s.n[d] * std::log(e[d]);
    }
    L -= N * std::log(E);
  }
  return L;
}

bool LikelihoodEstimator::PosteriorMean(const SampleCounts& s, PositionEstimate* out,
                                        double* log_mass) const {
  // Three-point Gauss-Hermite rule for the standard normal.
  static constexpr double kNode[3] = {-1.7320508075688772, 0.0, 1.7320508075688772};
  static constexpr double kWeight[3] = {1.0 / 6, 2.0 / 3, 1.0 / 6};
  Eigen::Matrix3d C;
  for (int i = 0; i < 9; ++i) C(i / 3, i % 3) = out->covariance[i];
  Eigen::LLT<Eigen::Matrix3d> llt(C);
  if (llt.info() != Eigen::Success) return false;
  const Eigen::Matrix3d A = llt.matrixL();
  const Eigen::Vector3d centre(out->x, out->y, out->z);
  const double L0 = out->log_likelihood;
  double sw = 0;
  Eigen::Vector3d m = Eigen::Vector3d::Zero();
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      for (int c = 0; c < 3; ++c) {
        const Eigen::Vector3d u(kNode[a], kNode[b], kNode[c]);
        const Eigen::Vector3d q = centre + A * u;
        double in[3] = {q[0], q[1], q[2]};
        model_.Confine(&in[0], &in[1], &in[2]);
        if (in[0] != q[0] || in[1] != q[1] || in[2] != q[2]) continue;
        const double L = LogLikelihood(s, in);
        // likelihood over the Gaussian it is integrated against
        const double w =
            kWeight[a] * kWeight[b] * kWeight[c] * std::exp(L - L0 + 0.5 * u.squaredNorm());
        if (!std::isfinite(w)) continue;
        sw += w;
        m += w * q;
      }
    }
  }
  if (!(sw > 0)) return false;
  m /= sw;
  if (!m.allFinite()) return false;
  // The posterior mass near this maximum, up to a constant common to all.
  if (log_mass) *log_mass = L0 + std::log(A.determinant()) + std::log(sw);
  out->x = m[0];
  out->y = m[1];
  out->z = m[2];
  return true;
}

PositionEstimate LikelihoodEstimator::Estimate(const SampleCounts& given) const {
  // Left-out detectors count nothing here: the grid tables hold 0 for them.
  SampleCounts s = given;
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d]) s.n[d] = 0;
  }
  PositionEstimate out;
  out.fit = {Termination::kFellBack, 0, "no position: the sample has no usable likelihood"};
  double total = 0;
  for (int d = 0; d < 12; ++d) {
    if (!(s.n[d] >= 0) || !std::isfinite(s.n[d])) return out;
    total += s.n[d];
  }
  if (total <= 0 || !(s.duration_s > 0)) return out;
  GridTables::NodeScoreList top;
  const int node = tables_.SearchTop(s, kModeCandidates, &top, kModeWindow);
  if (node < 0) return out;
  out = Refine(s, node);
  if (!options_.posterior_mean) return out;

  // Further starts: the best-scoring nodes away from every start so far.
  struct Mode {
    PositionEstimate e;
    Eigen::Matrix3d information;
    double log_mass = 0;
  };
  auto make_mode = [](const PositionEstimate& e) {
    Eigen::Matrix3d c;
    for (int i = 0; i < 9; ++i) c(i / 3, i % 3) = e.covariance[i];
    return Mode{e, c.inverse(), 0};
  };
  std::vector<Mode> modes;
  if (out.ok) modes.push_back(make_mode(out));
  std::vector<int> starts = {node};
  for (size_t c = 1; c < top.size() && static_cast<int>(starts.size()) < kModeStarts; ++c) {
    const int j = top[c].node;
    const Eigen::Vector3d pj(model_.NodeX(j), model_.NodeY(j), model_.NodeZ(j));
    bool apart = true;
    for (int q : starts) {
      apart = apart &&
              (Eigen::Vector3d(model_.NodeX(q), model_.NodeY(q), model_.NodeZ(q)) - pj).norm() >
                  kModeSeparation;
    }
    if (!apart) continue;
    starts.push_back(j);
    // A climb that comes within kJoinsMode standard deviations of a maximum
    // already found (in that maximum's covariance) would end on it: it stops.
    const PositionEstimate e = Refine(s, j, [&modes](const double* p) {
      for (const Mode& m : modes) {
        const Eigen::Vector3d d =
            Eigen::Vector3d(p[0], p[1], p[2]) - Eigen::Vector3d(m.e.x, m.e.y, m.e.z);
        if (d.dot(m.information * d) < kJoinsMode * kJoinsMode) return true;
      }
      return false;
    });
    if (!e.ok) continue;
    bool distinct = true;
    for (const Mode& m : modes) {
      distinct = distinct && std::hypot(m.e.x - e.x, m.e.y - e.y, m.e.z - e.z) > kModeDistinct;
    }
    if (distinct) modes.push_back(make_mode(e));
  }
  if (modes.empty()) return out;

  // Each maximum's posterior mean and mass; the estimate is their mixture,
  // reported with the covariance and likelihood of the heaviest maximum.
  // A maximum whose Laplace mass (its height times the volume of its
  // Gaussian) is negligible beside another's is left out without its
  // quadrature.
  std::vector<double> laplace(modes.size());
  double top_laplace = -INFINITY;
  for (size_t i = 0; i < modes.size(); ++i) {
    const auto& c = modes[i].e.covariance;
    const double det = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                       c[2] * (c[3] * c[7] - c[4] * c[6]);
    laplace[i] = modes[i].e.log_likelihood + 0.5 * std::log(det);
    top_laplace = std::max(top_laplace, laplace[i]);
  }
  int heaviest = -1;
  for (size_t i = 0; i < modes.size(); ++i) {
    if (!(laplace[i] >= top_laplace - kNegligibleMass) ||
        !PosteriorMean(s, &modes[i].e, &modes[i].log_mass)) {
      modes[i].log_mass = -INFINITY;
      continue;
    }
    if (heaviest < 0 || modes[i].log_mass > modes[heaviest].log_mass) heaviest = i;
  }
  if (heaviest < 0) return modes[0].e;  // no quadrature point in the vessel: the maximum
  double sw = 0;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const Mode& m : modes) {
    const double w = std::exp(m.log_mass - modes[heaviest].log_mass);
    if (!(w > 0)) continue;
    sw += w;
    mean += w * Eigen::Vector3d(m.e.x, m.e.y, m.e.z);
  }
  out = modes[heaviest].e;
  mean /= sw;
  out.x = mean[0];
  out.y = mean[1];
  out.z = mean[2];
  out.node = node;
  return out;
}

PositionEstimate LikelihoodEstimator::Refine(
    const SampleCounts& s, int node, const std::function<bool(const double*)>& joins) const {
  PositionEstimate out;
  out.node = node;
  double p[3] = {model_.NodeX(node), model_.NodeY(node), model_.NodeZ(node)};
  double g[3], F[9];
  double L = Evaluate(s, p, g, F);
  // Ends at the cap unless a step settles or fails first.
  out.fit = {Termination::kIterationCap, options_.max_iterations, ""};
  for (int it = 0; it < options_.max_iterations; ++it) {
    Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> Fm(F);
    Eigen::LDLT<Eigen::Matrix3d> ldlt(Fm);
    if (ldlt.info() != Eigen::Success) {
      out.fit = {Termination::kStepFailed, it, "the Fisher information is singular"};
      break;
    }
    Eigen::Vector3d step = ldlt.solve(Eigen::Vector3d(g[0], g[1], g[2]));
    if (!step.allFinite()) {
      out.fit = {Termination::kStepFailed, it, "the step is not a number"};
      break;
    }
    bool moved = false;
    double scale = 1.0;
    for (int half = 0; half < 12; ++half, scale *= 0.5) {
      double q[3] = {p[0] + scale * step[0], p[1] + scale * step[1], p[2] + scale * step[2]};
      model_.Confine(&q[0], &q[1], &q[2]);
      double gq[3], Fq[9];
      const double Lq = Evaluate(s, q, gq, Fq);
      if (std::isfinite(Lq) && Lq >= L) {
        const double dist = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
        for (int i = 0; i < 3; ++i) p[i] = q[i];
        for (int i = 0; i < 3; ++i) g[i] = gq[i];
        for (int i = 0; i < 9; ++i) F[i] = Fq[i];
        L = Lq;
        // a micrometre is far below any error of the position
        moved = dist > 1e-6;
        break;
      }
    }
    if (!moved) {
      // A step too small to matter, or none that did not lower the
      // likelihood: either way the climb is at its maximum.
      out.fit = {Termination::kConverged, it + 1, ""};
      break;
    }
    if (joins && joins(p)) return PositionEstimate{};
  }
  Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> Fm(F);
  Eigen::LLT<Eigen::Matrix3d> llt(Fm);
  if (llt.info() != Eigen::Success || !Fm.allFinite()) return out;
  const Eigen::Matrix3d cov = llt.solve(Eigen::Matrix3d::Identity());
  if (!cov.allFinite() || cov(0, 0) <= 0 || cov(1, 1) <= 0 || cov(2, 2) <= 0) return out;
  out.ok = true;
  out.on_boundary = BoundaryDistance(p, model_.top()) < kOnBoundary;
  out.x = p[0];
  out.y = p[1];
  out.z = p[2];
  out.log_likelihood = L;
  for (int i = 0; i < 9; ++i) out.covariance[i] = cov(i / 3, i % 3);
  return out;
}

SampleCheck LikelihoodEstimator::Check(const SampleCounts& s, PositionEstimate* e) const {
  SampleCheck c;
  if (!e->ok) {
    c.reasons = kReasonNoFit;
    return c;
  }
  const double p[3] = {e->x, e->y, e->z};
  Values12 eff;
  Gradients12 ge;
  model_.Efficiencies(p[0], p[1], p[2], &eff, &ge);
  Values12 mu{};
  std::array<Eigen::Vector3d, 12> dmu;
  double N = 0, M = 0;
  int used = 0;
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d]) continue;
    ++used;
    double dr = 1;
    mu[d] = options_.absolute ? s.duration_s * model_.Rate(d, options_.activity_bq, eff[d], &dr)
                              : eff[d];
    dmu[d] = (options_.absolute ? s.duration_s * dr : 1.0) *
             Eigen::Vector3d(ge[d][0], ge[d][1], ge[d][2]);
    N += s.n[d];
    M += mu[d];
  }
  if (!options_.absolute && M > 0) {
    for (int d = 0; d < 12; ++d) {
      mu[d] *= N / M;
      dmu[d] *= N / M;
    }
    M = N;
  }
  c.dof = used - (options_.absolute ? 3 : 4);
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d] || !(mu[d] > 0)) continue;
    const double n = s.n[d];
    c.deviance += 2.0 * ((n > 0 ? n * std::log(n / mu[d]) : 0.0) - (n - mu[d]));
    const double r = (n - mu[d]) / std::sqrt(mu[d]);
    if (std::abs(r) > std::abs(c.worst_residual)) {
      c.worst_residual = r;
      c.worst_detector = d;
    }
  }
  if (c.dof >= 1) {
    if (c.deviance > ChiSquareQuantile(c.dof, kZ001)) c.reasons |= kReasonDeviance;
    if (std::abs(c.worst_residual) > kFarDetector && c.deviance > ChiSquareQuantile(c.dof, kZ05))
      c.reasons |= kReasonDetector;
  }
  if (options_.absolute && M > 0) {
    // Score test of the activity scale: one Fisher step in (position, log
    // scale) from the reported position; the position would otherwise
    // absorb a wrong activity by moving towards or away from the detectors.
    Eigen::Matrix4d F = Eigen::Matrix4d::Zero();
    Eigen::Vector4d g = Eigen::Vector4d::Zero();
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d] || !(mu[d] > 0)) continue;
      Eigen::Vector4d j;
      j << dmu[d], mu[d];
      F += j * j.transpose() / mu[d];
      g += (s.n[d] / mu[d] - 1.0) * j;
    }
    Eigen::LDLT<Eigen::Matrix4d> ldlt(F);
    if (ldlt.info() == Eigen::Success) {
      const Eigen::Vector4d step = ldlt.solve(g);
      const Eigen::Vector4d unit = ldlt.solve(Eigen::Vector4d(0, 0, 0, 1));
      const double var = unit[3];
      if (step.allFinite() && var > 0) {
        c.scale = std::exp(step[3]);
        if (std::abs(c.scale - 1.0) > kActivityOff &&
            std::abs(step[3]) > kActivitySigmas * std::sqrt(var))
          c.reasons |= kReasonActivity;
      }
    }
  }
  if (e->on_boundary || BoundaryDistance(p, model_.top()) < kNearBoundary)
    c.reasons |= kReasonBoundary;
  if (c.reasons != 0 && c.dof >= 1) {
    const double widen = std::max(1.0, c.deviance / c.dof);
    for (double& v : e->covariance) v *= widen;
  }
  return c;
}

}  // namespace rpt::reconstruction
