// Built with -ffp-contract=off: the vectorised search and its literal
// reference form every node's sum in the same order, to the bit.
#include "reconstruction/likelihood.h"

#include <Eigen/Dense>
#include <cmath>

namespace rpt::reconstruction {

GridTables::GridTables(const ResponseModel& model, const LikelihoodOptions& options)
    : absolute_(options.absolute) {
  const int n = ResponseModel::kNodes;
  for (auto& v : log_) v.resize(n);
  sum_.resize(n);
  for (int j = 0; j < n; ++j) {
    double s = 0;
    for (int d = 0; d < 12; ++d) {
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

int GridTables::Search(const SampleCounts& s) const {
  constexpr int kChunk = 256;
  const int n = ResponseModel::kNodes;
  double total = 0;
  for (int d = 0; d < 12; ++d) total += s.n[d];
  const double k = absolute_ ? s.duration_s : total;
  int best = -1;
  double best_score = 0;
  alignas(64) double acc[kChunk];
  for (int start = 0; start < n; start += kChunk) {
    const int len = std::min(kChunk, n - start);
    for (int i = 0; i < len; ++i) acc[i] = 0.0;
    for (int d = 0; d < 12; ++d) {
      const double w = s.n[d];
      const float* col = log_[d].data() + start;
      for (int i = 0; i < len; ++i) acc[i] = acc[i] + w * static_cast<double>(col[i]);
    }
    const double* sm = sum_.data() + start;
    for (int i = 0; i < len; ++i) acc[i] = acc[i] - k * sm[i];
    for (int i = 0; i < len; ++i) {
      if (best < 0 || acc[i] > best_score) {
        best = start + i;
        best_score = acc[i];
      }
    }
  }
  return best;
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

PositionEstimate LikelihoodEstimator::Estimate(const SampleCounts& s) const {
  PositionEstimate out;
  double total = 0;
  for (int d = 0; d < 12; ++d) {
    if (!(s.n[d] >= 0) || !std::isfinite(s.n[d])) return out;
    total += s.n[d];
  }
  if (total <= 0 || !(s.duration_s > 0)) return out;
  const int node = tables_.Search(s);
  if (node < 0) return out;
  out.node = node;
  double p[3] = {model_.NodeX(node), model_.NodeY(node), model_.NodeZ(node)};
  double g[3], F[9];
  double L = Evaluate(s, p, g, F);
  for (int it = 0; it < options_.max_iterations; ++it) {
    Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> Fm(F);
    Eigen::LDLT<Eigen::Matrix3d> ldlt(Fm);
    if (ldlt.info() != Eigen::Success) break;
    Eigen::Vector3d step = ldlt.solve(Eigen::Vector3d(g[0], g[1], g[2]));
    if (!step.allFinite()) break;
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
    if (!moved) break;
  }
  Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> Fm(F);
  Eigen::LLT<Eigen::Matrix3d> llt(Fm);
  if (llt.info() != Eigen::Success || !Fm.allFinite()) return out;
  const Eigen::Matrix3d cov = llt.solve(Eigen::Matrix3d::Identity());
  if (!cov.allFinite() || cov(0, 0) <= 0 || cov(1, 1) <= 0 || cov(2, 2) <= 0) return out;
  out.ok = true;
  out.x = p[0];
  out.y = p[1];
  out.z = p[2];
  out.log_likelihood = L;
  for (int i = 0; i < 9; ++i) out.covariance[i] = cov(i / 3, i % 3);
  return out;
}

}  // namespace rpt::reconstruction
