#include "reconstruction/trajectory_fit.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "util/error.h"

namespace rpt::reconstruction {
namespace {

// Three-point Gauss rule on each half of the interval.
constexpr int kPerHalf = 3;
constexpr double kGaussNode[kPerHalf] = {-0.77459666924148337704, 0.0, 0.77459666924148337704};
constexpr double kGaussWeight[kPerHalf] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
constexpr int kQuad = 2 * kPerHalf;
// The blurred phase's rule: two Gauss points on each half, at +-b of the
// half's half width. Their path weights follow from the three-point rule's
// (quadratic in time, so interpolated exactly from its nodes -a, 0, a).
constexpr double kBlurB = 0.57735026918962576451, kA = kGaussNode[2];
constexpr double kBlurLagrange[2][3] = {
    {-kBlurB * (-kBlurB - kA) / (2 * kA * kA), (kA * kA - kBlurB * kBlurB) / (kA * kA),
     -kBlurB*(-kBlurB + kA) / (2 * kA * kA)},
    {kBlurB * (kBlurB - kA) / (2 * kA * kA), (kA * kA - kBlurB * kBlurB) / (kA * kA),
     kBlurB*(kBlurB + kA) / (2 * kA * kA)}};
// The smoothness search: start, bounds (m^2/s^3), and when it has settled
// (relative change of q).
constexpr double kStartQ2 = 1e-4;  // m^2/s^3
constexpr double kStartQ3 = 1e-5;  // m^2/s^5
constexpr double kMinQ = 1e-9, kMaxQ = 1e3, kQTolerance = 0.02;
constexpr int kMaxIterations = 60;
constexpr double kGainTolerance = 0.1;
constexpr int kBlendIterations = 9;
// The blurred phase only has to bring the path near its answer: it settles
// at a coarser q.
constexpr double kBlendWidth = 0.005, kBlendQTolerance = 0.1;
// The line search's trials: at most this many, none shorter than this share
// of the step.
constexpr int kMaxTrials = 10;
constexpr double kShortestTrial = 1.0 / 512;

struct Quad {
  double w[3] = {0, 0, 0};  // position = sum w_i P_(base + i)
  double weight = 0;        // seconds
};

struct Problem {
  const LikelihoodEstimator& est;
  const std::vector<SampleCounts>& samples;
  int K = 0;
  std::vector<std::array<Quad, kQuad>> quads;
  std::vector<int> base;          // first of the three knots sample k's path runs through
  int order = 2;                  // the prior's difference order
  std::vector<double> prior_var;  // per difference j (over knots j .. j + order), times q
  double scale = 1.0;             // free-activity variant: the run's activity, Bq
  double blend = 0.0;             // width of the near-axis transition, metres (0: exact step)
  // Samples with counts on the detectors used; the others stay out of the
  // likelihood (the prior alone carries the path through them).
  std::vector<char> counted;

  // Whether detector d's count of sample k enters the likelihood.
  bool Uses(int k, int d) const { return counted[k] && est.Uses(d); }

  double RateOf(int d, double e, double* dr) const {
    if (est.options().absolute) return est.model().Rate(d, est.options().activity_bq, e, dr);
    // The fitted activity counts through the same dead-time law as a given
    // one: at a few per cent of lost counts near a detector, a linear scale
    // would bias the path away from it.
    return est.model().Rate(d, scale, e, dr);
  }
};

void BuildQuadrature(Problem* pb) {
  const int K = pb->K;
  std::vector<double> end(K), mid(K);
  double t = 0;
  for (int k = 0; k < K; ++k) {
    t += pb->samples[k].duration_s;
    end[k] = t;
    mid[k] = t - 0.5 * pb->samples[k].duration_s;
  }
  pb->quads.resize(K);
  pb->base.resize(K);
  for (int k = 0; k < K; ++k) {
    // The parabola through the middles of samples k-1, k, k+1 (the first
    // and last three at the ends): the tracer's curved motion within a
    // sample is followed, not cut short by a chord. Samples three knots apart
    // never share one, so the normal matrix stays banded.
    const int b = std::clamp(k - 1, 0, K - 3);
    pb->base[k] = b;
    const double t0 = mid[b], t1 = mid[b + 1], t2 = mid[b + 2];
    const double s0 = end[k] - pb->samples[k].duration_s;
    const double half = 0.5 * (end[k] - s0) / 2;  // half of each half interval
    for (int h = 0; h < 2; ++h) {
      const double centre = s0 + (2 * h + 1) * half;
      for (int g = 0; g < kPerHalf; ++g) {
        const double t = centre + kGaussNode[g] * half;
        Quad q;
        q.w[0] = (t - t1) * (t - t2) / ((t0 - t1) * (t0 - t2));
        q.w[1] = (t - t0) * (t - t2) / ((t1 - t0) * (t1 - t2));
        q.w[2] = (t - t0) * (t - t1) / ((t2 - t0) * (t2 - t1));
        q.weight = kGaussWeight[g] * half;
        pb->quads[k][h * kPerHalf + g] = q;
      }
    }
  }
  const int r = pb->order;
  pb->prior_var.assign(std::max(K - r, 0), 0.0);
  for (int j = 0; j + r < K; ++j) {
    const double h = (mid[j + r] - mid[j]) / r;
    pb->prior_var[j] = r == 2 ? (2.0 / 3.0) * h * h * h : (11.0 / 20.0) * h * h * h * h * h;
  }
}

// Expected counts of every detector in sample k, and with `grads` their
// derivatives by the sample's three knots (base[k] + 0, 1, 2).
void SampleMu(const Problem& pb, const std::vector<double>& P, int k, Values12* mu,
              std::array<std::array<double, 9>, 12>* grads) {
  mu->fill(0.0);
  if (grads) {
    for (auto& g : *grads) g.fill(0.0);
  }
  // The blurred model varies slowly over its blur width, so that two points
  // a half integrate it as closely as three the exact one, at two thirds of
  // the model's evaluations.
  const auto& exact = pb.quads[k];
  std::array<Quad, 4> blurred;
  if (pb.blend > 0) {
    for (int h = 0; h < 2; ++h) {
      for (int n = 0; n < 2; ++n) {
        Quad& q = blurred[2 * h + n];
        for (int i = 0; i < 3; ++i) {
          q.w[i] = 0;
          for (int j = 0; j < 3; ++j) q.w[i] += kBlurLagrange[n][j] * exact[kPerHalf * h + j].w[i];
        }
        // Both weights are the half's half width; the three-point rule's
        // middle weight is 8/9 of it.
        q.weight = exact[kPerHalf * h + 1].weight * (9.0 / 8.0);
      }
    }
  }
  const Quad* quads = pb.blend > 0 ? blurred.data() : exact.data();
  const int count = pb.blend > 0 ? 4 : kQuad;
  for (int iq = 0; iq < count; ++iq) {
    const Quad& q = quads[iq];
    const int b = pb.base[k];
    double pos[3];
    for (int c = 0; c < 3; ++c)
      pos[c] = q.w[0] * P[3 * b + c] + q.w[1] * P[3 * (b + 1) + c] + q.w[2] * P[3 * (b + 2) + c];
    const double x = pos[0], y = pos[1], z = pos[2];
    Values12 e;
    Gradients12 ge;
    pb.est.model().BlendedEfficiencies(x, y, z, pb.blend, &e, grads ? &ge : nullptr);
    for (int d = 0; d < 12; ++d) {
      double dr;
      const double r = pb.RateOf(d, e[d], &dr);
      (*mu)[d] += q.weight * r;
      if (grads) {
        for (int c = 0; c < 3; ++c) {
          const double gd = q.weight * dr * ge[d][c];
          for (int i = 0; i < 3; ++i) (*grads)[d][3 * i + c] += q.w[i] * gd;
        }
      }
    }
  }
}

// Coefficients of the difference of the given order (2 or 3).
const double* DiffCoef(int order) {
  static const double second[3] = {1, -2, 1};
  static const double third[4] = {-1, 3, -3, 1};
  return order == 2 ? second : third;
}

double PriorTerm(const Problem& pb, const std::vector<double>& P, double q) {
  const double* coef = DiffCoef(pb.order);
  double s = 0;
  for (int j = 0; j + pb.order < pb.K; ++j) {
    for (int c = 0; c < 3; ++c) {
      double d = 0;
      for (int a = 0; a <= pb.order; ++a) d += coef[a] * P[3 * (j + a) + c];
      s += d * d / (q * pb.prior_var[j]);
    }
  }
  return -0.5 * s;
}

// Log-likelihood of all counts; with `sum_mu`, also the expected total.
double LogLik(const Problem& pb, const std::vector<double>& P, double* sum_mu = nullptr) {
  double L = 0, E = 0;
  for (int k = 0; k < pb.K; ++k) {
    // A sample without counts adds nothing.
    if (!pb.counted[k]) continue;
    Values12 mu;
    SampleMu(pb, P, k, &mu, nullptr);
    for (int d = 0; d < 12; ++d) {
      if (!pb.Uses(k, d)) continue;
      const double n = pb.samples[k].n[d];
      L += (n > 0 ? n * std::log(mu[d]) : 0.0) - mu[d];
      E += mu[d];
    }
  }
  if (sum_mu) *sum_mu = E;
  return L;
}

void UpdateScale(Problem* pb, const std::vector<double>& P) {
  if (pb->est.options().absolute) return;
  // Expected counts grow a little slower than the activity (dead time), so
  // the activity that matches the total is a fixed point of A <- A N / E:
  // the first step from any start is the linear answer, the next two take
  // the dead-time loss (a contraction by its small fraction) in.
  for (int it = 0; it < 3; ++it) {
    double N = 0, E = 0;
    for (int k = 0; k < pb->K; ++k) {
      Values12 mu;
      SampleMu(*pb, P, k, &mu, nullptr);
      for (int d = 0; d < 12; ++d) {
        if (!pb->Uses(k, d)) continue;
        N += pb->samples[k].n[d];
        E += mu[d];
      }
    }
    if (!(E > 0 && N > 0)) return;
    pb->scale *= N / E;
  }
}

// The normal matrix held by its blocks: H couples knots at most G apart
// (G = 2, or the prior's order if larger), so groups of G knots make it
// block-tridiagonal: A[m] the diagonal group blocks, B[m] the blocks between
// group m and m + 1 (the ones below are their transposes). Memory grows with
// the run only as a few small blocks per sample.
struct Band {
  int group = 2, K = 0, M = 0;
  bool in_band = true;  // false: an entry fell outside the band
  std::vector<Eigen::MatrixXd> A, B;
  int Size(int m) const { return std::min(3 * group, 3 * K - 3 * group * m); }
  void Reset(int knots) {
    K = knots;
    M = (K + group - 1) / group;
    in_band = true;
    A.resize(M);
    B.resize(std::max(M - 1, 0));
    for (int m = 0; m < M; ++m) {
      A[m].setZero(Size(m), Size(m));
      if (m + 1 < M) B[m].setZero(Size(m), Size(m + 1));
    }
  }
  // Entry (r, c) of the symmetric matrix; both (r, c) and (c, r) are added
  // by the callers, so the part below the diagonal blocks is left out.
  void Add(int r, int c, double v) {
    const int width = 3 * group, mr = r / width, mc = c / width;
    if (mr == mc) {
      A[mr](r - width * mr, c - width * mc) += v;
    } else if (mc == mr + 1) {
      B[mr](r - width * mr, c - width * mc) += v;
    } else if (mc + 1 != mr) {
      in_band = false;
    }
  }
};

// The normal matrix (Fisher information plus prior precision) and the
// gradient of the objective at P.
void Normal(const Problem& pb, const std::vector<double>& P, double q, Band* H,
            Eigen::VectorXd* grad, double* loglik = nullptr) {
  double L = 0;
  const int n = 3 * pb.K;
  H->Reset(pb.K);
  *grad = Eigen::VectorXd::Zero(n);
  for (int k = 0; k < pb.K; ++k) {
    if (!pb.counted[k]) continue;
    Values12 mu;
    std::array<std::array<double, 9>, 12> g;
    SampleMu(pb, P, k, &mu, &g);
    double block[9][9] = {};
    double gb[9] = {};
    for (int d = 0; d < 12; ++d) {
      if (!pb.Uses(k, d)) continue;
      const double nd = pb.samples[k].n[d];
      L += (nd > 0 ? nd * std::log(mu[d]) : 0.0) - mu[d];
      const double w = (nd / mu[d] - 1.0);
      for (int i = 0; i < 9; ++i) {
        gb[i] += w * g[d][i];
        for (int j = 0; j < 9; ++j) block[i][j] += g[d][i] * g[d][j] / mu[d];
      }
    }
    for (int i = 0; i < 9; ++i) {
      const int gi = 3 * pb.base[k] + i;
      if (gi < 0 || gi >= n) continue;
      (*grad)[gi] += gb[i];
      for (int j = 0; j < 9; ++j) {
        const int gj = 3 * pb.base[k] + j;
        if (gj < 0 || gj >= n || block[i][j] == 0.0) continue;
        H->Add(gi, gj, block[i][j]);
      }
    }
  }
  const double* coef = DiffCoef(pb.order);
  for (int j = 0; j + pb.order < pb.K; ++j) {
    const double w = 1.0 / (q * pb.prior_var[j]);
    for (int c = 0; c < 3; ++c) {
      double d = 0;
      for (int a = 0; a <= pb.order; ++a) d += coef[a] * P[3 * (j + a) + c];
      for (int a = 0; a <= pb.order; ++a) {
        const int ia = 3 * (j + a) + c;
        (*grad)[ia] -= w * coef[a] * d;
        for (int b = 0; b <= pb.order; ++b) H->Add(ia, 3 * (j + b) + c, w * coef[a] * coef[b]);
      }
    }
  }
  if (loglik) *loglik = L;
}

void Confine(const Problem& pb, std::vector<double>* P) {
  for (int k = 0; k < pb.K; ++k)
    pb.est.model().Confine(&(*P)[3 * k], &(*P)[3 * k + 1], &(*P)[3 * k + 2]);
}

// The blocks of H^-1 within the band of H. H couples knots at most G apart
// (G = 2, or the prior's order if larger), so groups of G knots form a
// block-tridiagonal matrix whose inverse's diagonal group blocks (G) and the
// blocks between neighbouring groups (C) follow from one forward and one
// backward sweep.
struct InverseBand {
  int group = 2;
  std::vector<Eigen::MatrixXd> G, C;  // G[m] = (H^-1)_(m,m), C[m] = (H^-1)_(m,m+1)
  // Covariance of coordinate `c` of knots a and b (|a - b| <= group).
  double Cov(int a, int b, int c) const {
    if (a > b) std::swap(a, b);
    const int ma = a / group, mb = b / group, ra = 3 * (a % group) + c, rb = 3 * (b % group) + c;
    return ma == mb ? G[ma](ra, rb) : C[ma](ra, rb);
  }
  // Covariance of coordinate ca of knot a and coordinate cb of knot b.
  double Cov(int a, int ca, int b, int cb) const {
    if (a > b) {
      std::swap(a, b);
      std::swap(ca, cb);
    }
    const int ma = a / group, mb = b / group, ra = 3 * (a % group) + ca, rb = 3 * (b % group) + cb;
    return ma == mb ? G[ma](ra, rb) : C[ma](ra, rb);
  }
  Eigen::Matrix3d Block(int k) const {
    const int m = k / group, o = 3 * (k % group);
    return G[m].block(o, o, 3, 3);
  }
};

// The band of H^-1 from one forward sweep (block Cholesky) and one backward
// sweep; with `g`, also the Newton step H^-1 g from the same factors. H's
// blocks are reused for the result, so H is left empty.
bool InvertBand(Band* H, InverseBand* out, const Eigen::VectorXd* g = nullptr,
                Eigen::VectorXd* step = nullptr) {
  if (!H->in_band) return false;
  const int M = H->M, width = 3 * H->group;
  out->group = H->group;
  std::vector<Eigen::MatrixXd>& Sinv = H->A;  // each A[m] becomes S[m]^-1 in turn
  std::vector<Eigen::MatrixXd>& B = H->B;
  Eigen::VectorXd y;
  if (g) y = *g;
  for (int m = 0; m < M; ++m) {
    const int o = width * m, size = H->Size(m);
    if (m > 0) {
      const Eigen::MatrixXd BtS = B[m - 1].transpose() * Sinv[m - 1];
      Sinv[m] -= BtS * B[m - 1];
      if (g) y.segment(o, size) -= BtS * y.segment(o - width, H->Size(m - 1));
    }
    Eigen::LLT<Eigen::MatrixXd> llt(Sinv[m]);
    if (llt.info() != Eigen::Success) return false;
    Sinv[m] = llt.solve(Eigen::MatrixXd::Identity(size, size));
  }
  if (g) {
    // Back substitution: x[m] = S[m]^-1 (y[m] - B[m] x[m + 1]).
    step->resize(g->size());
    for (int m = M - 1; m >= 0; --m) {
      const int o = width * m, size = H->Size(m);
      Eigen::VectorXd r = y.segment(o, size);
      if (m + 1 < M) r -= B[m] * step->segment(o + width, H->Size(m + 1));
      step->segment(o, size) = Sinv[m] * r;
    }
  }
  // G[m] = S[m]^-1 + (S[m]^-1 B[m]) G[m + 1] (S[m]^-1 B[m])^T and
  // C[m] = -(S[m]^-1 B[m]) G[m + 1], each in the place of the block it replaces.
  for (int m = M - 2; m >= 0; --m) {
    const Eigen::MatrixXd SB = Sinv[m] * B[m];
    B[m] = -SB * Sinv[m + 1];
    Sinv[m] -= B[m] * SB.transpose();
  }
  out->G = std::move(H->A);
  out->C = std::move(H->B);
  out->C.resize(M);
  H->A.clear();
  H->B.clear();
  return true;
}

// The smoothness that the marginal likelihood of the counts favours, given
// the current path and its posterior covariance (Laplace approximation):
// the fixed point of d(evidence)/dq = 0,
//     q = sum_k |D_k P|^2 / v_k  /  (M - sum_k tr(D_k Cov D_k^T) / (q v_k)),
// D_k the second difference at knot k, v_k its variance per unit q, M the
// number of second differences times three; the denominator counts the
// second differences the counts determine rather than the prior.
double EvidenceQ(const Problem& pb, const std::vector<double>& P, double q, const InverseBand& inv,
                 double* prior_trace = nullptr) {
  const double* coef = DiffCoef(pb.order);
  double energy = 0, trace = 0;
  for (int j = 0; j + pb.order < pb.K; ++j) {
    for (int c = 0; c < 3; ++c) {
      double d = 0, var = 0;
      for (int a = 0; a <= pb.order; ++a) {
        d += coef[a] * P[3 * (j + a) + c];
        for (int b = 0; b <= pb.order; ++b) var += coef[a] * coef[b] * inv.Cov(j + a, j + b, c);
      }
      energy += d * d / pb.prior_var[j];
      trace += var / (q * pb.prior_var[j]);
    }
  }
  if (prior_trace) *prior_trace = trace;
  const double determined = 3.0 * (pb.K - pb.order) - trace;
  if (!(determined > 0.5) || !(energy > 0)) return q;
  return energy / determined;
}

// One fit of path and smoothness for the prior order pb->order, from P:
// the path, its covariance, and how well it would predict fresh counts.
struct OrderFit {
  bool ok = false;
  double predictive = -INFINITY;
  double q = 0;
  int iterations = 0;
  FitStatus status;
  std::vector<double> P;
  double scale = 1.0;
  InverseBand inv;
};

// Reports the share of the whole fit done; throws rpt::Cancelled once the
// caller's flag is set.
struct Progress {
  const TrajectoryControl& control;
  double lo = 0, hi = 1;  // the share of the whole this order's fit spans
  void Step(int iterations) const {
    if (control.cancel && control.cancel->load()) throw rpt::Cancelled();
    // Fits take tens of iterations; the share grows towards its end without
    // reaching it before the fit has ended.
    if (control.progress) control.progress(lo + (hi - lo) * iterations / (iterations + 20.0));
  }
};

OrderFit FitOrder(Problem* pbp, std::vector<double> P, double total, const Progress& progress) {
  Problem& pb = *pbp;
  const int K = pb.K;
  const int group = std::max(2, pb.order);
  OrderFit result;
  // Path and smoothness together: Gauss-Newton steps on the path for the
  // current q, each followed by the evidence's fixed-point update of q
  // (EvidenceQ), until both settle. q starts smooth and is let grow as the
  // counts demand: started rough, the noise of the per-sample starting
  // positions can hold q at a rougher fixed point.
  double q = pb.order == 2 ? kStartQ2 : kStartQ3;
  Band H;
  H.group = group;
  Eigen::VectorXd g, step;
  InverseBand inv;
  // The last inverse has served once the next normal matrix is due: its
  // blocks (of the same shapes) hold the new matrix, so that the fit keeps
  // one set of blocks rather than two.
  auto recycle = [&] {
    H.A = std::move(inv.G);
    H.B = std::move(inv.C);
    inv = InverseBand{};
  };
  int iterations = 0;
  auto step_failed = [&](const char* why) {
    result.status = {Termination::kStepFailed, iterations, why};
    return result;
  };
  // First with each near-axis step blurred over the lattice's level spacing
  // (the finest detail the calibration resolves), so that the path can cross
  // into a near-axis cylinder the exact step would hide from the gradient;
  // then with the exact step, from where the first phase settled.
  // Only the exact phase's end says how the fit ended: the blurred phase is
  // cut at its few iterations by design.
  bool settled = false;
  for (const double width : {kBlendWidth, 0.0}) {
    pb.blend = width;
    settled = false;
    for (int phase_it = 0; phase_it < (width > 0 ? kBlendIterations : kMaxIterations);
         ++phase_it, ++iterations) {
      progress.Step(iterations);
      double L = 0;
      recycle();
      Normal(pb, P, q, &H, &g, &L);
      const double F = L + PriorTerm(pb, P, q);
      if (!InvertBand(&H, &inv, &g, &step))
        return step_failed("the normal matrix is not invertible");
      const double q_new = EvidenceQ(pb, P, q, inv);
      if (!step.allFinite()) return step_failed("the step is not a number");
      // Backtracking along the step. The normal matrix holds the counts'
      // expected information; along its own step the objective curves
      // faster (1.5 to 4 times at 0.1 s), so the full step often
      // overshoots. After a failed trial the next one lies at the maximum
      // of the parabola through the objective, its slope at the path and
      // the trial, kept within a tenth and a half of the failed length;
      // across a near-axis step of the exact model (a jump) that is the
      // tenth, which reaches the shortest trial in a few evaluations.
      const double slope = g.dot(step);
      bool moved = false;
      double s = 1.0;
      for (int trial = 0; trial < kMaxTrials && s >= kShortestTrial; ++trial) {
        std::vector<double> T = P;
        for (size_t i = 0; i < T.size(); ++i) T[i] += s * step[static_cast<long>(i)];
        Confine(pb, &T);
        double E = 0;
        const double FT = LogLik(pb, T, &E) + PriorTerm(pb, T, q);
        if (std::isfinite(FT) && FT >= F) {
          double maxmove = 0;
          for (size_t i = 0; i < T.size(); ++i) maxmove = std::max(maxmove, std::abs(T[i] - P[i]));
          P = std::move(T);
          // Free activity: the scale that fits the new path best (expected
          // counts are proportional to it), which raises the objective again.
          if (!pb.est.options().absolute && E > 0 && total > 0) pb.scale *= total / E;
          // Settled when the positions move by less than 10 micrometres or
          // the objective gains less than 0.1 (of a log-likelihood: far
          // below what would change the evidence for one path over another).
          moved = maxmove > 1e-5 && FT - F > kGainTolerance;
          break;
        }
        double next = 0.5 * s;
        if (std::isfinite(FT) && slope > 0) next = 0.5 * slope * s * s / (slope * s - (FT - F));
        s = std::clamp(next, 0.1 * s, 0.5 * s);
      }
      // Half of the fixed-point step in log q (the update taken alone can
      // swing from one side of the optimum to the other while the path
      // lags), and at most a factor of ten, so that a path far from its
      // optimum does not throw the smoothness to an extreme.
      const double q_next = std::sqrt(q * std::clamp(q_new, q / 100, q * 100));
      const bool q_settled =
          std::abs(std::log(q_next / q)) < (width > 0 ? kBlendQTolerance : kQTolerance);
      q = std::clamp(q_next, kMinQ, kMaxQ);
      if (!moved && q_settled) {
        settled = true;
        break;
      }
    }
  }
  UpdateScale(&pb, P);
  double L = 0;
  recycle();
  Normal(pb, P, q, &H, &g, &L);
  if (!InvertBand(&H, &inv)) return step_failed("the final normal matrix is not invertible");
  // The expected log-likelihood of fresh counts along the fitted path: the
  // counts' own log-likelihood less the path's effective number of
  // parameters (3K less the share the prior holds, tr(prior precision x
  // covariance)).
  double prior_share = 0;
  EvidenceQ(pb, P, q, inv, &prior_share);
  result.predictive = L - (3.0 * K - prior_share);
  result.ok = std::isfinite(result.predictive);
  if (!result.ok) return step_failed("the fitted path's likelihood is not a number");
  // Steps taken: the settling step ends its loop before the loop counts it.
  result.status = {settled ? Termination::kConverged : Termination::kIterationCap,
                   settled ? iterations + 1 : iterations, ""};
  result.q = q;
  result.iterations = iterations;
  result.P = std::move(P);
  result.scale = pb.scale;
  result.inv = std::move(inv);
  return result;
}

// The chi-square level for `dof` degrees of freedom at the normal quantile z
// (Wilson-Hilferty), as the per-sample checks take it.
double ChiSquareLevel(int dof, double z) {
  const double a = 2.0 / (9.0 * dof), c = 1.0 - a + z * std::sqrt(a);
  return dof * c * c * c;
}

// How a sample's counts compare with what the fitted path and the
// per-sample position predict for them.
struct SampleFit {
  double score_path = 0, score_point = 0;   // deviance + 2 x parameters spent
  double deviance = 0, dof = 0;             // the path's, and detectors less its leverage
  double shift_information[3] = {0, 0, 0};  // its counts' information on a shift, per axis
  int reasons = 0;                          // of the path's counts (bits 2, 4)
  bool point = false;                       // the per-sample position has a fit
  double point_dispersion = 1.0;            // its deviance per degree of freedom
};

SampleFit CompareSample(const Problem& pb, const std::vector<double>& P, const InverseBand& inv,
                        const PositionEstimate& start, int k) {
  SampleFit f;
  const LikelihoodEstimator& est = pb.est;
  Values12 mu;
  std::array<std::array<double, 9>, 12> g;
  SampleMu(pb, P, k, &mu, &g);
  Eigen::Matrix<double, 9, 9> F = Eigen::Matrix<double, 9, 9>::Zero();
  double deviance = 0, worst = 0;
  int used = 0;
  for (int d = 0; d < 12; ++d) {
    if (!pb.Uses(k, d) || !(mu[d] > 0)) continue;
    ++used;
    const double n = pb.samples[k].n[d];
    deviance += 2.0 * ((n > 0 ? n * std::log(n / mu[d]) : 0.0) - (n - mu[d]));
    const double r = (n - mu[d]) / std::sqrt(mu[d]);
    worst = std::max(worst, std::abs(r));
    const Eigen::Map<const Eigen::Matrix<double, 9, 1>> gd(g[d].data());
    F += gd * gd.transpose() / mu[d];
  }
  // The sample's leverage: how many of the path's parameters its counts use.
  const int b = pb.base[k];
  double leverage = 0;
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) leverage += F(i, j) * inv.Cov(b + i / 3, i % 3, b + j / 3, j % 3);
  }
  f.score_path = deviance + 2.0 * leverage;
  f.deviance = deviance;
  f.dof = used - leverage;
  // The counts' information on a shift of the whole stretch of path the
  // sample runs on (its three knots moved together) along each axis.
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) f.shift_information[c] += F(3 * i + c, 3 * j + c);
    }
  }
  const int documented_dof = used - (est.options().absolute ? 3 : 4);
  if (documented_dof >= 1) {
    if (deviance > ChiSquareLevel(documented_dof, 3.0902)) f.reasons |= kReasonDeviance;
    if (worst > 6.0 && deviance > ChiSquareLevel(documented_dof, 1.6449))
      f.reasons |= kReasonDetector;
  }
  if (!start.ok) return f;
  // The per-sample position's own prediction: the tracer standing there for
  // the whole sample (its activity scale fitted to the sample when free).
  Values12 e, mp{};
  est.model().Efficiencies(start.x, start.y, start.z, &e, nullptr);
  double N = 0, M = 0;
  for (int d = 0; d < 12; ++d) {
    if (!pb.Uses(k, d)) continue;
    mp[d] = est.options().absolute
                ? pb.samples[k].duration_s *
                      est.model().Rate(d, est.options().activity_bq, e[d], nullptr)
                : e[d];
    N += pb.samples[k].n[d];
    M += mp[d];
  }
  if (!(M > 0)) return f;
  const double scale = est.options().absolute ? 1.0 : N / M;
  const double params = est.options().absolute ? 3 : 4;
  double dev_point = 0;
  for (int d = 0; d < 12; ++d) {
    if (!pb.Uses(k, d)) continue;
    const double m = mp[d] * scale, n = pb.samples[k].n[d];
    if (!(m > 0)) return f;
    dev_point += 2.0 * ((n > 0 ? n * std::log(n / m) : 0.0) - (n - m));
  }
  f.score_point = dev_point + 2.0 * params;
  f.point_dispersion = used > params ? dev_point / (used - params) : 1.0;
  f.point = true;
  return f;
}

// Samples on each side of a sample whose counts judge its stretch.
constexpr int kStretchHalfWidth = 4;
// How much better, in deviance units a sample, the per-sample positions
// must predict a window's counts before the window keeps them. On tracers
// moving fast at 1 s, the per-sample positions predict their own counts
// better by a few units a sample in the hardest stretches and still err
// more there than the path (at 2, 8 and 16 a sample the stretches kept per
// sample erred 20-40 % more); only a path that has lost the tracer (a jump
// it cannot follow) loses by tens.
constexpr double kFallBackMargin = 32.0;

}  // namespace

std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator& estimator,
                                            const std::vector<SampleCounts>& samples,
                                            const std::vector<PositionEstimate>& start,
                                            TrajectoryInfo* info, int order) {
  return FitTrajectory(estimator, samples, start, info, order, TrajectoryControl{});
}

std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator& estimator,
                                            const std::vector<SampleCounts>& samples,
                                            const std::vector<PositionEstimate>& start,
                                            TrajectoryInfo* info, int order,
                                            const TrajectoryControl& control) {
  const int K = static_cast<int>(samples.size());
  TrajectoryInfo local;
  if (!info) info = &local;
  *info = TrajectoryInfo{};
  auto fall_back = [&](const char* why, int iterations) {
    info->status = {Termination::kFellBack, iterations, why};
    return start;
  };
  if (K < 5) return fall_back("the per-sample positions: fewer than 5 samples", 0);
  for (const SampleCounts& s : samples) {
    if (!(s.duration_s > 0))
      return fall_back("the per-sample positions: a sample without counting time", 0);
  }

  std::vector<double> P(3 * K);
  int last_ok = -1;
  for (int k = 0; k < K; ++k) {
    if (start[k].ok) last_ok = k;
  }
  if (last_ok < 0) return fall_back("the per-sample positions: no sample has a position", 0);
  // Failed samples start from the nearest earlier estimate (the first ones
  // from the first estimate).
  int prev = -1;
  for (int k = 0; k < K; ++k) {
    if (start[k].ok) prev = k;
    int src = prev;
    if (src < 0) {
      for (src = k; !start[src].ok; ++src) {
      }
    }
    P[3 * k] = start[src].x;
    P[3 * k + 1] = start[src].y;
    P[3 * k + 2] = start[src].z;
  }
  double total = 0;
  std::vector<char> counted(K, 0);
  for (int k = 0; k < K; ++k) {
    for (int d = 0; d < 12; ++d) {
      if (!estimator.Uses(d)) continue;
      total += samples[k].n[d];
      counted[k] = counted[k] || samples[k].n[d] > 0;
    }
  }

  // Both smoothness priors, each with its own q; the one whose path would
  // predict fresh counts the better gives the path.
  OrderFit best;
  int best_order = 0;
  int tried_iterations = 0;
  const int orders = order == 0 ? 2 : 1;
  int done = 0;
  for (const int r : {2, 3}) {
    if (order != 0 && r != order) continue;
    Problem pb{estimator, samples, K, {}, {}, r, {}, 1.0, 0.0, counted};
    BuildQuadrature(&pb);
    UpdateScale(&pb, P);
    const Progress progress{control, double(done) / orders, double(done + 1) / orders};
    OrderFit fit = FitOrder(&pb, P, total, progress);
    ++done;
    if (control.progress) control.progress(double(done) / orders);
    tried_iterations += fit.status.iterations;
    if (fit.ok && (!best.ok || fit.predictive > best.predictive)) {
      best = std::move(fit);
      best_order = r;
    }
  }
  if (!best.ok) {
    return fall_back("the per-sample positions: every smoothness prior's fit failed",
                     tried_iterations);
  }

  // Position times (the middles of the counting intervals) as the fit's
  // quadrature takes them.
  std::vector<double> mid(K);
  double elapsed = 0;
  for (int k = 0; k < K; ++k) {
    elapsed += samples[k].duration_s;
    mid[k] = elapsed - 0.5 * samples[k].duration_s;
  }
  std::vector<PositionEstimate> out(K);
  for (int k = 0; k < K; ++k) {
    PositionEstimate& e = out[k];
    e.x = best.P[3 * k];
    e.y = best.P[3 * k + 1];
    e.z = best.P[3 * k + 2];
    e.node = start[k].node;
    const Eigen::Matrix3d cov = best.inv.Block(k);
    bool good = cov.allFinite();
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) e.covariance[3 * a + b] = cov(a, b);
    }
    for (int c = 0; c < 3; ++c) good = good && e.covariance[4 * c] > 0;
    // A sample without counts stays flagged: the path through it is the
    // prior's guess, not a measurement.
    e.ok = good && counted[k];
    // The velocity: the derivative at the sample's middle of the parabola
    // its counts were modelled on, a combination of three neighbouring knots
    // whose variance needs their covariances (within the inverse's band).
    const int b = std::clamp(k - 1, 0, K - 3);
    const double t0 = mid[b], t1 = mid[b + 1], t2 = mid[b + 2], t = mid[k];
    const double dw[3] = {((t - t1) + (t - t2)) / ((t0 - t1) * (t0 - t2)),
                          ((t - t0) + (t - t2)) / ((t1 - t0) * (t1 - t2)),
                          ((t - t0) + (t - t1)) / ((t2 - t0) * (t2 - t1))};
    for (int c = 0; c < 3; ++c) {
      double v = 0, var = 0;
      for (int i = 0; i < 3; ++i) {
        v += dw[i] * best.P[3 * (b + i) + c];
        for (int j = 0; j < 3; ++j) var += dw[i] * dw[j] * best.inv.Cov(b + i, b + j, c);
      }
      e.velocity[c] = v;
      e.velocity_sigma[c] = var > 0 ? std::sqrt(var) : 0.0;
      good = good && std::isfinite(v) && var > 0;
    }
    e.has_velocity = good;
  }

  // Each sample's counts against the path and against its per-sample
  // position (see the header); the stretches the per-sample positions
  // explain the better keep them.
  Problem kept{estimator, samples, K, {}, {}, best_order, {}, best.scale, 0.0, counted};
  BuildQuadrature(&kept);
  std::vector<SampleFit> fits(K);
  for (int k = 0; k < K; ++k) {
    if (counted[k]) fits[k] = CompareSample(kept, best.P, best.inv, start[k], k);
  }
  info->fell_back.assign(K, 0);
  info->reasons.assign(K, 0);
  // The path's 1-sigma coverage on the data's own residuals: the per-sample
  // positions less the path's, in units of the per-sample deviations S. Its
  // mean square over the window, beyond 1 and its own noise, is error of
  // the path its covariance missed. (S - C, the spread were both honest,
  // would be the tighter unit, but the path's C is itself what is doubted:
  // on smooth paths at 0.1 s it is on the wide side, and S - C then read
  // as missed error what was none.) S is the per-sample position's honest
  // spread: its covariance times the deviance per degree of freedom of its
  // own counts where they fit a tracer standing still worse than Poisson
  // noise (a tracer moving within its sample), as the per-sample checks
  // widen it. Taken bare, at 1 s the per-sample positions' own motion error
  // read as error of the path and widened smooth and slow paths by half
  // again what they erred.
  std::vector<double> z2(K, 0.0);
  std::vector<char> compared(K, 0);
  std::vector<double> honest(K, 1.0);
  auto spread = [&](int k, int c) { return honest[k] * start[k].covariance[4 * c]; };
  for (int k = 0; k < K; ++k) {
    if (!counted[k] || !start[k].ok || !out[k].ok) continue;
    if (fits[k].point) honest[k] = std::max(1.0, fits[k].point_dispersion);
    const double y[3] = {start[k].x, start[k].y, start[k].z};
    const double p[3] = {out[k].x, out[k].y, out[k].z};
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (y[c] - p[c]) * (y[c] - p[c]) / spread(k, c);
    if (!std::isfinite(sum)) continue;
    z2[k] = sum / 3;
    compared[k] = 1;
  }
  std::vector<double> excess(K, 0.0), wander(3 * K, 0.0);
  for (int k = 0; k < K; ++k) {
    if (!compared[k]) continue;
    double sum = 0;
    int n = 0;
    for (int j = std::max(0, k - kStretchHalfWidth); j <= std::min(K - 1, k + kStretchHalfWidth);
         ++j) {
      if (compared[j]) {
        sum += z2[j];
        ++n;
      }
    }
    excess[k] = std::max(0.0, sum / n - 1.0 - std::sqrt(2.0 / (3.0 * n)));
    // Only where the path's own counts show it does not hold: their
    // deviance per degree of freedom over the window two standard errors
    // above 1. Elsewhere the per-sample positions stray by the tracer's
    // motion within their samples (at 1 s on a slow path by more than their
    // deviations), which is no error of the path.
    {
      double dev = 0, dof = 0;
      for (int j = std::max(0, k - kStretchHalfWidth); j <= std::min(K - 1, k + kStretchHalfWidth);
           ++j) {
        if (!counted[j]) continue;
        dev += fits[j].deviance;
        dof += fits[j].dof;
      }
      // The tracer's wander within its samples off the parabola: it moves
      // the counts from what the path predicts by about the gradient times
      // the wander, so the deviance beyond its degrees of freedom (and two
      // of its standard errors) is the wander's variance weighted by the
      // counts' information on a shift along each axis. The per-sample
      // positions wander with the path (both see where the tracer spent the
      // sample), so the residuals above cannot show it. The tracer wanders
      // the more along an axis the more the path turns along it (its second
      // differences over the window): the variance is shared out so.
      const double beyond = dev - dof - 2.0 * std::sqrt(2.0 * dof);
      if (dof > 0 && beyond > 0) {
        double turn[3] = {0, 0, 0}, information[3] = {0, 0, 0};
        for (int j = std::max(1, k - kStretchHalfWidth);
             j <= std::min(K - 2, k + kStretchHalfWidth); ++j) {
          for (int c = 0; c < 3; ++c) {
            const double d2 =
                best.P[3 * (j - 1) + c] - 2.0 * best.P[3 * j + c] + best.P[3 * (j + 1) + c];
            turn[c] += d2 * d2;
            if (counted[j]) information[c] += fits[j].shift_information[c];
          }
        }
        // A path that does not turn in the window (a straight glide) shares
        // it alike.
        double weighted = 0, total_information = 0;
        for (int c = 0; c < 3; ++c) {
          weighted += turn[c] * information[c];
          total_information += information[c];
        }
        for (int c = 0; c < 3; ++c) {
          wander[3 * k + c] = weighted > 0            ? beyond * turn[c] / weighted
                              : total_information > 0 ? beyond / total_information
                                                      : 0.0;
        }
      }
      if (!(dof > 0) || dev / dof < 1.0 + 2.0 * std::sqrt(2.0 / dof)) excess[k] = 0;
    }
  }
  // Where the per-sample positions predict the window's counts the better,
  // by more than kFallBackMargin a sample, the path could not follow.
  for (int k = 0; k < K; ++k) {
    if (!counted[k] || !fits[k].point) continue;
    double gain = 0;
    int n = 0;
    for (int j = std::max(0, k - kStretchHalfWidth); j <= std::min(K - 1, k + kStretchHalfWidth);
         ++j) {
      if (!counted[j] || !fits[j].point) continue;
      gain += fits[j].score_point - fits[j].score_path;
      ++n;
    }
    if (gain < -kFallBackMargin * n) info->fell_back[k] = 1;
  }
  long counted_samples = 0;
  for (int k = 0; k < K; ++k) counted_samples += counted[k] ? 1 : 0;
  long falling = 0;
  for (int k = 0; k < K; ++k) falling += info->fell_back[k];
  if (falling == counted_samples) {
    std::vector<char> all = std::move(info->fell_back);
    const int iterations = tried_iterations;
    fall_back(
        "the per-sample positions: the tracer moves too far within a sample for the path's "
        "smoothness prior",
        iterations);
    info->fell_back = std::move(all);
    info->fell_back_samples = falling;
    info->fell_back_stretches = 1;
    info->reasons.clear();  // the per-sample checks judge the per-sample positions
    return start;
  }
  for (int k = 0; k < K; ++k) {
    if (!info->fell_back[k]) continue;
    ++info->fell_back_samples;
    if (k == 0 || !info->fell_back[k - 1]) ++info->fell_back_stretches;
    PositionEstimate& e = out[k];
    const PositionEstimate& s = start[k];
    e.x = s.x;
    e.y = s.y;
    e.z = s.z;
    e.covariance = s.covariance;
    e.log_likelihood = s.log_likelihood;
    e.on_boundary = s.on_boundary;
    e.fit = s.fit;
  }
  // Velocities of the samples kept per sample (and of their neighbours,
  // whose parabola runs through them): the central difference of the
  // positions returned, independent per sample.
  for (int k = 0; k < K; ++k) {
    const int b = std::clamp(k - 1, 0, K - 3);
    if (!info->fell_back[b] && !info->fell_back[b + 1] && !info->fell_back[b + 2]) continue;
    const int lo = std::max(k - 1, 0), hi = std::min(k + 1, K - 1);
    const double dt = mid[hi] - mid[lo];
    PositionEstimate& e = out[k];
    bool good = out[lo].ok && out[hi].ok && dt > 0;
    for (int c = 0; c < 3; ++c) {
      const double plo = c == 0 ? out[lo].x : c == 1 ? out[lo].y : out[lo].z;
      const double phi = c == 0 ? out[hi].x : c == 1 ? out[hi].y : out[hi].z;
      const double var = (out[lo].covariance[4 * c] + out[hi].covariance[4 * c]) / (dt * dt);
      e.velocity[c] = (phi - plo) / dt;
      e.velocity_sigma[c] = var > 0 ? std::sqrt(var) : 0.0;
      good = good && std::isfinite(e.velocity[c]) && var > 0;
    }
    e.has_velocity = good;
  }
  // The path's covariance widened by the error it missed (per axis, in
  // proportion to the residuals' honest spread, plus the wander the counts
  // show; correlations kept).
  for (int k = 0; k < K; ++k) {
    const bool wanders = wander[3 * k] > 0 || wander[3 * k + 1] > 0 || wander[3 * k + 2] > 0;
    if (info->fell_back[k] || !(excess[k] > 0 || wanders)) {
      if (!info->fell_back[k] && counted[k]) info->reasons[k] = fits[k].reasons;
      continue;
    }
    info->reasons[k] = fits[k].reasons;
    double f[3];
    for (int c = 0; c < 3; ++c) {
      const double C = out[k].covariance[4 * c];
      f[c] = C > 0 ? std::sqrt((C + excess[k] * spread(k, c) + wander[3 * k + c]) / C) : 1.0;
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) out[k].covariance[3 * a + b] *= f[a] * f[b];
      out[k].velocity_sigma[a] *= f[a];
    }
  }
  info->q = best.q;
  info->order = best_order;
  info->fits = best.iterations + 1;
  info->status = best.status;
  return out;
}

}  // namespace rpt::reconstruction
