// Built with -ffp-contract=off: the vectorised search and its literal
// reference form every node's sum in the same order, to the bit.
#include "reconstruction/likelihood.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "util/target_clones.h"
namespace rpt::reconstruction {

GridTables::GridTables(const ResponseModel& model, const LikelihoodOptions& options)
    : absolute_(options.absolute) {
  const int n = ResponseModel::kNodes;
  constexpr int kR = ResponseModel::kRings, kS = ResponseModel::kSteps;
  // Clusters of 16 nodes about 2 cm across: the innermost ring's azimuths
  // lie 3 mm apart, the outer rings' up to 25 mm (levels 5 mm, rings 20 mm).
  struct Shape {
    int levels, rings, steps;
  };
  auto shape = [](int ring) {
    if (ring == 0) return Shape{2, 1, 8};
    if (ring <= 3) return Shape{4, 1, 4};
    return Shape{4, 2, 2};  // rings 4 and 5, 6 and 7
  };
  order_.reserve(n);
  for (int j0 = 0; j0 < kR;) {
    const Shape sh = shape(j0);
    for (int k0 = 0; k0 < ResponseModel::kLevels; k0 += sh.levels) {
      for (int s0 = 0; s0 < kS; s0 += sh.steps) {
        for (int k = k0; k < k0 + sh.levels; ++k) {
          for (int j = j0; j < j0 + sh.rings; ++j) {
            for (int m = s0; m < s0 + sh.steps; ++m) order_.push_back((k * kR + j) * kS + m);
          }
        }
      }
    }
    j0 += sh.rings;
  }
  static_assert(ResponseModel::kNodes % kClusterSize == 0);
  position_.assign(n, 0);
  for (int i = 0; i < n; ++i) position_[order_[i]] = i;

  const int clusters = n / kClusterSize;
  log_.assign(static_cast<size_t>(n) * 12, 0.0f);
  sum_.resize(n);
  for (auto& v : cluster_max_) v.assign(clusters, -INFINITY);
  cluster_min_sum_.assign(clusters, INFINITY);
  for (int i = 0; i < n; ++i) {
    const int j = order_[i], c = i / kClusterSize;
    double s = 0;
    for (int d = 0; d < 12; ++d) {
      float& slot = log_[(static_cast<size_t>(c) * 12 + d) * kClusterSize + i % kClusterSize];
      if (!options.excluded[d]) {  // otherwise its column stays 0
        const double e = model.NodeEfficiency(d, j);
        const double v = absolute_ ? model.Rate(d, options.activity_bq, e, nullptr) : e;
        slot = static_cast<float>(std::log(v));
        s += v;
      }
      cluster_max_[d][c] = std::max(cluster_max_[d][c], static_cast<double>(slot));
      abs_max_[d] = std::max(abs_max_[d], std::abs(static_cast<double>(slot)));
    }
    sum_[i] = absolute_ ? s : std::log(s);
    cluster_min_sum_[c] = std::min(cluster_min_sum_[c], sum_[i]);
    abs_max_sum_ = std::max(abs_max_sum_, std::abs(sum_[i]));
  }
}

double GridTables::NodeScore(const SampleCounts& s, int j) const {
  double acc = 0.0;
  const int i = position_[j];
  const float* col =
      log_.data() + static_cast<size_t>(i / kClusterSize) * 12 * kClusterSize + i % kClusterSize;
  for (int d = 0; d < 12; ++d) acc = acc + s.n[d] * static_cast<double>(col[d * kClusterSize]);
  if (absolute_) return acc - s.duration_s * sum_[i];
  double total = 0;
  for (int d = 0; d < 12; ++d) total += s.n[d];
  return acc - total * sum_[i];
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

// A climb whose step is this short has settled: a micrometre is far below
// any error of the position.
constexpr double kSettled = 1e-6;  // metres
constexpr double kSettledSigma = 0.02;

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
constexpr int kActivitySteps = 5;
constexpr double kActivityStepCap = 0.02;  // metres
// The distance the data allow a flagged sample: walked out in steps from
// half its (widened) deviation, at least 1 mm, up to 16 deviations.
constexpr double kAllowedStepFloor = 0.001;  // metres
constexpr double kAllowedSteps = 16.0;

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
constexpr double kJoinsStart = 2.0;
constexpr double kNegligibleMass = 25.0;  // e^-25 of the heaviest maximum's mass

// Scores of one cluster's 16 nodes: the twelve weighted columns in
// detector order, then the sum term, the same operations as NodeScore.
RPT_TARGET_CLONES void ClusterScores(const float* log, const double* n, const double* sum, double k,
                                     double* acc) {
  for (int i = 0; i < 16; ++i) acc[i] = 0.0;
  for (int d = 0; d < 12; ++d) {
    const double w = n[d];
    const float* col = log + 16 * d;
    for (int i = 0; i < 16; ++i) acc[i] = acc[i] + w * static_cast<double>(col[i]);
  }
  for (int i = 0; i < 16; ++i) acc[i] = acc[i] - k * sum[i];
}

// Every cluster's bound: the columns' largest values weighted by the counts,
// less k times the smallest sum term.
RPT_TARGET_CLONES void ClusterBounds(const std::array<std::vector<double>, 12>& max,
                                     const double* n, const double* min_sum, double k, int len,
                                     double* acc) {
  for (int i = 0; i < len; ++i) acc[i] = 0.0;
  for (int d = 0; d < 12; ++d) {
    const double w = n[d];
    const double* col = max[d].data();
    for (int i = 0; i < len; ++i) acc[i] = acc[i] + w * col[i];
  }
  for (int i = 0; i < len; ++i) acc[i] = acc[i] - k * min_sum[i];
}

// Whether any of the chunk's scores reaches `threshold`: most chunks hold
// no node for the list, and this pass over them vectorises where the list's
// insertion cannot.
RPT_TARGET_CLONES bool AnyAtLeast(const double* acc, int len, double threshold) {
  int any = 0;
  for (int i = 0; i < len; ++i) any |= acc[i] >= threshold;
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
  double total = 0;
  bool bounded = true;  // the clusters' bounds hold for counts >= 0
  for (int d = 0; d < 12; ++d) {
    total += s.n[d];
    bounded = bounded && s.n[d] >= 0;
  }
  const double k = absolute_ ? s.duration_s : total;
  bounded = bounded && k >= 0 && std::isfinite(total) && std::isfinite(k);
  top->clear();
  // Nodes are taken best first, equal scores in grid order, whatever order
  // the clusters are read in: the list is the `count` first nodes of that
  // order whose scores lie within the window of the best.
  auto before = [](double score, int node, const NodeScoreEntry& e) {
    return score > e.score || (score == e.score && node < e.node);
  };
  // What a node's score must reach to enter: the best so far less the
  // window (strictly above), and the list's last when the list is full.
  auto threshold = [&] {
    double t = -INFINITY;
    if (!top->empty()) t = top->front().score - window;
    if (static_cast<int>(top->size()) == count) t = std::max(t, top->back().score);
    return t;
  };
  static_assert(kClusterSize == 16);
  alignas(64) double acc[kClusterSize];
  auto scan = [&](int c) {
    ClusterScores(log_.data() + static_cast<size_t>(c) * 12 * kClusterSize, s.n.data(),
                  sum_.data() + c * kClusterSize, k, acc);
    double t = threshold();
    if (!top->empty() && !AnyAtLeast(acc, kClusterSize, t)) return;
    for (int i = 0; i < kClusterSize; ++i) {
      const double v = acc[i];
      const int node = order_[c * kClusterSize + i];
      if (!top->empty()) {
        if (!(v > top->front().score - window)) continue;
        if (static_cast<int>(top->size()) == count && !before(v, node, top->back())) continue;
      }
      if (static_cast<int>(top->size()) == count) top->pop_back();
      auto at = top->end();
      while (at != top->begin() && before(v, node, *(at - 1))) --at;
      top->insert(at, NodeScoreEntry{v, node});
      t = threshold();
    }
  };
  const int clusters = ResponseModel::kNodes / kClusterSize;
  if (!bounded) {
    for (int c = 0; c < clusters; ++c) scan(c);
  } else {
    // Each cluster's bound; the rounding of a node's sum of thirteen terms
    // is far inside the margin.
    thread_local std::vector<double> bound;
    bound.resize(clusters);
    ClusterBounds(cluster_max_, s.n.data(), cluster_min_sum_.data(), k, clusters, bound.data());
    double scale = k * abs_max_sum_;
    for (int d = 0; d < 12; ++d) scale += s.n[d] * abs_max_[d];
    const double margin = 1e-9 * scale;
    // The most promising cluster first: its nodes set a high threshold
    // early, and most of the others fall below it.
    const int first =
        static_cast<int>(std::max_element(bound.begin(), bound.end()) - bound.begin());
    scan(first);
    // The threshold moves only when a cluster is read: kept between reads.
    double t = top->empty() ? -INFINITY : threshold();
    for (int c = 0; c < clusters; ++c) {
      // A node scoring exactly the list's last can still enter ahead of it
      // (an earlier node): only a bound below the threshold skips.
      if (c == first || bound[c] + margin < t) continue;
      scan(c);
      t = top->empty() ? -INFINITY : threshold();
    }
  }
  // Nodes taken in before the best was found may lie outside its window.
  while (!top->empty() && !(top->back().score > top->front().score - window)) top->pop_back();
  return top->empty() ? -1 : top->front().node;
}

LikelihoodEstimator::LikelihoodEstimator(const ResponseModel& model,
                                         const LikelihoodOptions& options)
    : model_(model), options_(options), tables_(model, options) {}

double LikelihoodEstimator::FreeActivity(const SampleCounts& s, const Values12& e, Values12* mu,
                                         Values12* dmu_de, Values12* q) const {
  // The activity of the most probable counts: Newton's method in log A on
  // its score sum_i (n_i - mu_i) / q_i (q_i = 1 + dead time x true rate),
  // from the activity that would match the total without dead time. The
  // loss is a few per cent at most, so two or three steps settle it.
  const double g = ResponseModel::TrueRatePerBq();
  double N = 0, U = 0;
  Values12 u{}, tau{};  // true rate per Bq, dead time
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d]) continue;
    u[d] = g * e[d];
    tau[d] = model_.DeadTime(d);
    N += s.n[d];
    U += u[d];
  }
  const double T = s.duration_s;
  double A = N / (T * U);
  // Each pass fills the values at the current A; a step below kSettledScale
  // leaves them as they are (the log-likelihood would move by N times its
  // square, below 1e-10).
  constexpr double kSettledScale = 1e-7;
  for (int it = 0; it < 8; ++it) {
    double score = 0, info = 0;
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      const double qd = 1.0 + tau[d] * A * u[d];
      const double inv = 1.0 / qd;
      const double m = T * A * u[d] * inv;
      (*q)[d] = qd;
      (*mu)[d] = m;
      (*dmu_de)[d] = T * A * g * inv * inv;
      score += (s.n[d] - m) * inv;
      info += m * inv * inv;
    }
    const double step = info > 0 ? score / info : 0.0;
    if (!std::isfinite(step) || std::abs(step) < kSettledScale) return A;
    // Near the answer exp(step) and 1 + step differ by step^2 / 2, which
    // the next pass removes; the exponential keeps a large first step safe.
    A *= std::abs(step) < 0.01 ? 1.0 + step : std::exp(step);
  }
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d]) continue;
    const double qd = 1.0 + tau[d] * A * u[d];
    (*q)[d] = qd;
    (*mu)[d] = T * A * u[d] / qd;
    (*dmu_de)[d] = T * A * g / (qd * qd);
  }
  return A;
}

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
    // The activity profiled out (at its most probable value for p, so the
    // gradient is the partial one); the information is the position block's
    // Schur complement in that of (position, log activity).
    Values12 mu, dmu_de, q;
    FreeActivity(s, e, &mu, &dmu_de, &q);
    double N = 0, Faa = 0;
    Eigen::Vector3d Fpa = Eigen::Vector3d::Zero();
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      const Eigen::Vector3d dmu = dmu_de[d] * Eigen::Vector3d(ge[d][0], ge[d][1], ge[d][2]);
      const double dmu_da = mu[d] / q[d];
      N += s.n[d];
      L += s.n[d] * std::log(mu[d]) - mu[d];
      g += (s.n[d] / mu[d] - 1.0) * dmu;
      F += dmu * dmu.transpose() / mu[d];
      Fpa += dmu * (dmu_da / mu[d]);
      Faa += dmu_da * dmu_da / mu[d];
    }
    // Without dead time this is sum n log e - N log sum e, the scale-free form.
    if (N > 0) L -= N * std::log(N) - N;
    if (Faa > 0) F -= Fpa * Fpa.transpose() / Faa;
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
  return LogLikelihood(s, p, options_.absolute);
}

double LikelihoodEstimator::LogLikelihood(const SampleCounts& s, const double p[3],
                                          bool absolute) const {
  Values12 e;
  model_.Efficiencies(p[0], p[1], p[2], &e, nullptr);
  double L = 0;
  if (absolute) {
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      const double mu = s.duration_s * model_.Rate(d, options_.activity_bq, e[d], nullptr);
      L += s.n[d] * std::log(mu) - mu;
    }
  } else {
    Values12 mu, dmu_de, q;
    FreeActivity(s, e, &mu, &dmu_de, &q);
    double N = 0;
    for (int d = 0; d < 12; ++d) {
      if (options_.excluded[d]) continue;
      N += s.n[d];
      L += s.n[d] * std::log(mu[d]) - mu[d];
    }
    if (N > 0) L -= N * std::log(N) - N;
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
        // The centre is the maximum itself, whose log-likelihood the climb
        // left (the same value to the bit).
        const bool centre_point = a == 1 && b == 1 && c == 1;
        const double L = centre_point ? L0 : LogLikelihood(s, in);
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
    // already found (in that maximum's covariance) would end on it: it
    // stops; a node within kJoinsStart of one is not climbed at all.
    auto within = [&modes](const double* p, double radius) {
      for (const Mode& m : modes) {
        const Eigen::Vector3d d =
            Eigen::Vector3d(p[0], p[1], p[2]) - Eigen::Vector3d(m.e.x, m.e.y, m.e.z);
        if (d.dot(m.information * d) < radius * radius) return true;
      }
      return false;
    };
    const double node_p[3] = {pj[0], pj[1], pj[2]};
    if (within(node_p, kJoinsStart)) continue;
    const PositionEstimate e =
        Refine(s, j, [&within](const double* p) { return within(p, kJoinsMode); });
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
    if (step.norm() <= kSettled) {
      // Trying a step this small costs up to a dozen evaluations of halving
      // (rounding can make it look downhill) and moves nothing that matters.
      out.fit = {Termination::kConverged, it + 1, ""};
      break;
    }
    bool moved = false;
    double scale = 1.0;
    // The step's length in standard deviations of the position: halving
    // ends once a trial would move by less than kSettledSigma of them. At a
    // maximum on a seam of the interpolated response (its derivative jumps
    // between grid cells) every trial across the seam fails, and the
    // halvings below that length would buy nothing measurable.
    const double step_sigmas = std::sqrt(std::max(0.0, step.dot(Fm * step)));
    for (int half = 0; half < 12 && scale * step_sigmas >= kSettledSigma; ++half, scale *= 0.5) {
      double q[3] = {p[0] + scale * step[0], p[1] + scale * step[1], p[2] + scale * step[2]};
      model_.Confine(&q[0], &q[1], &q[2]);
      // Most trials are turned down (near a maximum every halving but the
      // last): the value alone decides, and only the trial taken pays for
      // its gradient and information. The value is Evaluate's to the bit.
      const double Lq = LogLikelihood(s, q);
      if (std::isfinite(Lq) && Lq >= L) {
        const double dist = std::hypot(q[0] - p[0], q[1] - p[1], q[2] - p[2]);
        for (int i = 0; i < 3; ++i) p[i] = q[i];
        moved = dist > kSettled;
        // A climb that has come onto a maximum already found ends here,
        // without the gradient it would not use.
        if (moved && joins && joins(p)) return PositionEstimate{};
        L = Evaluate(s, p, g, F);
        break;
      }
    }
    if (!moved) {
      // A step too small to matter, or none that did not lower the
      // likelihood: either way the climb is at its maximum.
      out.fit = {Termination::kConverged, it + 1, ""};
      break;
    }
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
  double M = 0;
  int used = 0;
  Values12 free_mu{}, free_dmu{}, free_q{};
  if (!options_.absolute) FreeActivity(s, eff, &free_mu, &free_dmu, &free_q);
  for (int d = 0; d < 12; ++d) {
    if (options_.excluded[d]) continue;
    ++used;
    double dr = 1;
    if (options_.absolute) {
      mu[d] = s.duration_s * model_.Rate(d, options_.activity_bq, eff[d], &dr);
      dr *= s.duration_s;
    } else {
      mu[d] = free_mu[d];
      dr = free_dmu[d];
    }
    dmu[d] = dr * Eigen::Vector3d(ge[d][0], ge[d][1], ge[d][2]);
    M += mu[d];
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
    // Test of the activity scale: Fisher scoring in (position, log scale)
    // from the reported position, since the position would otherwise absorb
    // a wrong activity by moving towards or away from the detectors. The
    // first step is the score test; a scale it already puts within 2 of its
    // deviations of 1 ends there, any other is followed to its maximum (a
    // few steps), where a single step from the shifted position would
    // understate it.
    Eigen::Vector3d q(p[0], p[1], p[2]);
    double log_c = 0, var = 0;
    Values12 qmu = mu;
    std::array<Eigen::Vector3d, 12> qdmu = dmu;
    for (int it = 0; it < kActivitySteps; ++it) {
      if (it > 0) {
        Values12 qe;
        Gradients12 qge;
        model_.Efficiencies(q[0], q[1], q[2], &qe, &qge);
        const double activity = options_.activity_bq * std::exp(log_c);
        for (int d = 0; d < 12; ++d) {
          if (options_.excluded[d]) continue;
          double dr;
          qmu[d] = s.duration_s * model_.Rate(d, activity, qe[d], &dr);
          qdmu[d] = s.duration_s * dr * Eigen::Vector3d(qge[d][0], qge[d][1], qge[d][2]);
        }
      }
      Eigen::Matrix4d F = Eigen::Matrix4d::Zero();
      Eigen::Vector4d g = Eigen::Vector4d::Zero();
      for (int d = 0; d < 12; ++d) {
        if (options_.excluded[d] || !(qmu[d] > 0)) continue;
        Eigen::Vector4d j;
        j << qdmu[d], qmu[d];
        F += j * j.transpose() / qmu[d];
        g += (s.n[d] / qmu[d] - 1.0) * j;
      }
      Eigen::LDLT<Eigen::Matrix4d> ldlt(F);
      if (ldlt.info() != Eigen::Success) break;
      const Eigen::Vector4d step = ldlt.solve(g);
      const double v = ldlt.solve(Eigen::Vector4d(0, 0, 0, 1))[3];
      if (!step.allFinite() || !(v > 0)) break;
      var = v;
      log_c += step[3];
      if (it == 0 && std::abs(step[3]) < 2 * std::sqrt(v)) break;
      if (std::abs(step[3]) < 1e-3) break;
      // A step of the position longer than kActivityStepCap is cut to it.
      Eigen::Vector3d dq = step.head<3>();
      if (dq.norm() > kActivityStepCap) dq *= kActivityStepCap / dq.norm();
      q += dq;
      model_.Confine(&q[0], &q[1], &q[2]);
    }
    if (var > 0 && std::isfinite(log_c)) {
      c.scale = std::exp(log_c);
      if (std::abs(c.scale - 1.0) > kActivityOff &&
          std::abs(log_c) > kActivitySigmas * std::sqrt(var))
        c.reasons |= kReasonActivity;
    }
  }
  if (e->on_boundary || BoundaryDistance(p, model_.top()) < kNearBoundary)
    c.reasons |= kReasonBoundary;
  if (c.reasons != 0 && c.dof >= 1) {
    double widen = std::max(1.0, c.deviance / c.dof);
    if ((c.reasons & kReasonActivity) && c.dof >= 2) {
      // The counts' own activity explains them; how well, its deviance says.
      Values12 fm, fd, fq;
      FreeActivity(s, eff, &fm, &fd, &fq);
      double free_deviance = 0;
      for (int d = 0; d < 12; ++d) {
        if (options_.excluded[d] || !(fm[d] > 0)) continue;
        const double n = s.n[d];
        free_deviance += 2.0 * ((n > 0 ? n * std::log(n / fm[d]) : 0.0) - (n - fm[d]));
      }
      widen = std::max(1.0, free_deviance / (c.dof - 1));
    }
    for (double& v : e->covariance) v *= widen;
    AllowedDistances(s, c, widen, e);
  }
  return c;
}

void LikelihoodEstimator::AllowedDistances(const SampleCounts& s, const SampleCheck& c,
                                           double widen, PositionEstimate* e) const {
  // A count scale off the activity given says the activity is wrong: the
  // distances are those of the activity left free.
  const bool absolute = options_.absolute && !(c.reasons & kReasonActivity);
  const double p[3] = {e->x, e->y, e->z};
  double L_ref = LogLikelihood(s, p, absolute);
  if (absolute == options_.absolute && e->log_likelihood > L_ref) L_ref = e->log_likelihood;
  if (!std::isfinite(L_ref)) return;
  // The deviance rising by 1 marks one standard deviation; a sample the
  // model explains only within a factor `widen` of its Poisson spread
  // allows as much more.
  const double drop = 0.5 * widen;
  std::array<double, 3> sigma, allowed;
  for (int a = 0; a < 3; ++a) sigma[a] = std::sqrt(std::max(e->covariance[4 * a], 0.0));
  for (int a = 0; a < 3; ++a) {
    const double h = std::max(sigma[a], kAllowedStepFloor);
    allowed[a] = 0;
    for (int side : {-1, 1}) {
      // Outward in steps of half a sigma, then growing by half, to where
      // the log-likelihood falls below its reference by `drop` (interpolated
      // between the last two points) or the line leaves the vessel.
      double t_in = 0, L_in = L_ref, reach = 0;
      for (double t = 0.5 * h; t <= kAllowedSteps * h; t = t < 2 * h ? t + 0.5 * h : 1.5 * t) {
        double q[3] = {p[0], p[1], p[2]};
        q[a] += side * t;
        double r[3] = {q[0], q[1], q[2]};
        model_.Confine(&r[0], &r[1], &r[2]);
        if (r[0] != q[0] || r[1] != q[1] || r[2] != q[2]) {
          // Out of the vessel with the likelihood still rising: beyond the
          // calibrated volume the model holds no values, so the climb is
          // carried on by its slope and curvature at the last point inside
          // (one Newton step along the axis, and its deviation beyond).
          reach = t_in;
          if (absolute == options_.absolute) {
            double last[3] = {p[0], p[1], p[2]};
            last[a] += side * t_in;
            double g[3], F[9];
            Evaluate(s, last, g, F);
            if (side * g[a] > 0 && F[4 * a] > 0)
              reach +=
                  std::min(side * g[a] / F[4 * a] + std::sqrt(widen / F[4 * a]), kAllowedSteps * h);
          }
          break;
        }
        const double L = LogLikelihood(s, q, absolute);
        if (!std::isfinite(L)) {
          reach = t_in;
          break;
        }
        L_ref = std::max(L_ref, L);
        if (L < L_ref - drop) {
          const double f = (L_in - (L_ref - drop)) / (L_in - L);
          reach = t_in + std::clamp(f, 0.0, 1.0) * (t - t_in);
          break;
        }
        t_in = t;
        L_in = L;
        reach = t;
      }
      allowed[a] = std::max(allowed[a], reach);
    }
  }
  // Each axis' deviation becomes the larger of its own and the distance
  // allowed; the correlations are kept.
  std::array<double, 3> f;
  for (int a = 0; a < 3; ++a) f[a] = sigma[a] > 0 ? std::max(1.0, allowed[a] / sigma[a]) : 1.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) e->covariance[3 * i + j] *= f[i] * f[j];
  }
}

}  // namespace rpt::reconstruction
