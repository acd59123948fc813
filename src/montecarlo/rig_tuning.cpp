#include "montecarlo/rig_tuning.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <unsupported/Eigen/NonLinearOptimization>

#include "montecarlo/constants.h"
#include "montecarlo/frame.h"
#include "montecarlo/grid.h"
#include "montecarlo/simulation.h"
#include "util/error.h"
#include "util/parallel_for.h"

namespace rpt::montecarlo {

namespace {

constexpr int kDet = 12;
// Finite-difference steps: wide enough that the few histories whose outcome
// flips inside the step (a ray that just grazes a wall) do not dominate,
// narrow against the millimetres the fit resolves.
constexpr double kOffsetStepMm = 0.25;
constexpr double kMuStep = 0.02;  // per metre
// Counts of positions this close to a detector's near-axis cylinder are left
// out with the documented model (see Problem): rig offsets of a few
// millimetres must not carry a position across it unseen.
constexpr double kStepMarginM = 0.005;
// A step that lowers the deviance by less than this ends the fit.
constexpr double kDevianceTolerance = 0.01;
// Beyond these standard deviations a parameter is not determined in any
// useful sense: the positions cannot tell it, and the fit refuses.
constexpr double kMaxGainSigma = 0.3;
constexpr double kMaxOffsetSigmaMm = 20.0;
constexpr double kMaxMuSigma = 5.0;
// With the spread of the offsets estimated from the counts: the prior's width
// the first fit starts from, and the range the estimate is kept in. Below a
// millimetre, counts of a few seconds per position cannot tell a small spread
// from none (the estimate falls to the bound by chance), and a prior that
// narrow would report sigmas smaller than the errors.
constexpr double kAutoStartSigmaMm = 3.0;
constexpr double kAutoMinSigmaMm = 1.0;
constexpr double kAutoMaxSigmaMm = 10.0;
// The advice asks that every detector lie within the accuracy needed but
// this often (by the fit's own covariance), estimated on kBeyondSamples
// fixed normal draws; it looks for counting times up to kMaxCountingFactor
// times the given ones.
constexpr double kMissAllowed = 0.1;
constexpr int kBeyondSamples = 4096;
constexpr double kMaxCountingFactor = 1000;
// Positions closer than this to one plane cannot tell a detector's offset
// across the plane from its gain.
constexpr double kPlaneToleranceM = 0.002;

enum class Kind { kGain, kX, kY, kZ, kDeadTime, kMu };
struct Param {
  Kind kind;
  int det;  // 0..11, -1 for shared
};

// The parameters in fit order: offsets in mm, dead time in microseconds.
struct State {
  std::array<double, kDet> gain{};
  std::array<std::array<double, 3>, kDet> off_mm{};
  double tau_us = 0, mu = 0;
};

std::string ParamName(const Param& p) {
  switch (p.kind) {
    case Kind::kGain:
      return "gain " + std::to_string(p.det + 1);
    case Kind::kX:
      return "x_cm " + std::to_string(p.det + 1);
    case Kind::kY:
      return "y_cm " + std::to_string(p.det + 1);
    case Kind::kZ:
      return "z_cm " + std::to_string(p.det + 1);
    case Kind::kDeadTime:
      return "dead_time_s";
    case Kind::kMu:
      return "mu_per_m";
  }
  return "";
}

// Deviance of one count against its expectation.
double Deviance(double n, double mu) {
  if (n <= 0) return 2 * mu;
  return 2 * (n * std::log(n / mu) - (n - mu));
}

class Problem {
 public:
  Problem(const std::vector<KnownPosition>& positions, const std::vector<TuningRecord>& records,
          const TuningParams& params)
      : records_(records), params_(params) {
    for (const KnownPosition& p : positions) points_.push_back(GridPoint{p.x, p.y, p.z});
    const TuningFit& f = params.fit;
    for (int d = 0; d < kDet && f.gain; ++d) params_list_.push_back({Kind::kGain, d});
    for (int d = 0; d < kDet && f.position; ++d) {
      for (Kind k : {Kind::kX, Kind::kY, Kind::kZ}) params_list_.push_back({k, d});
    }
    sigma_mm_ = params.position_sigma_mm < 0 ? kAutoStartSigmaMm : params.position_sigma_mm;
    prior_ = f.position && sigma_mm_ > 0;
    if (prior_) {
      for (int i = 0; i < static_cast<int>(params_list_.size()); ++i) {
        if (params_list_[i].kind != Kind::kGain) prior_index_.push_back(i);
      }
    }
    if (f.dead_time) params_list_.push_back({Kind::kDeadTime, -1});
    if (f.mu) params_list_.push_back({Kind::kMu, -1});
    const double cf = CrystalFactor();
    k_ = kGammaYield * kBecquerelPerMicrocurie * params.activity_uci * cf;
    start_.tau_us = 0;
    for (const DetectorSetup& d : params.nominal) start_.tau_us += d.dead_time_s * 1e6 / kDet;
    nominal_tau_mean_us_ = start_.tau_us;
    start_.mu = 0;
    for (const DetectorSetup& d : params.nominal) start_.mu += d.mu_per_m / kDet;
    nominal_mu_mean_ = start_.mu;
    for (int d = 0; d < kDet; ++d) start_.gain[d] = params.nominal[d].gain;
    // The documented model's efficiency steps (by a factor of 1.1 to 5) where
    // a position crosses the cylinder of the crystal's radius around the
    // detector's axis. A count taken near that cylinder would pull the fit by
    // the step, not by the geometry, as the offsets move it across: it is left
    // out. The exact model has no step and keeps every count.
    std::vector<char> near_step(points_.size() * kDet, 0);
    if (params.model == PhotonModel::kDocumented) {
      for (int d = 0; d < kDet; ++d) {
        const DetectorSetup& n = params.nominal[d];
        for (std::size_t k = 0; k < points_.size(); ++k) {
          const DetectorFrame f = BuildFrame(n.x_cm / 100.0, n.y_cm / 100.0, n.z_cm / 100.0,
                                             points_[k].x, points_[k].y, points_[k].z);
          near_step[k * kDet + d] = std::fabs(f.rho - kCrystalRadius) < kStepMarginM;
        }
      }
    }
    use_.assign(records.size() * kDet, 1);
    used_ = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      for (int d = 0; d < kDet; ++d) {
        use_[i * kDet + d] = !near_step[records[i].position * kDet + d];
        used_ += use_[i * kDet + d];
      }
    }
  }

  bool used(int row) const { return use_[row] != 0; }
  double position_sigma_mm() const { return sigma_mm_; }
  void set_position_sigma_mm(double s) { sigma_mm_ = s; }
  int used_count() const { return used_; }

  int inputs() const { return static_cast<int>(params_list_.size()); }
  int counts() const { return static_cast<int>(records_.size()) * kDet; }
  // The counts' deviance residuals, then one prior residual per offset.
  int values() const { return counts() + (prior_ ? 3 * kDet : 0); }
  bool prior() const { return prior_; }
  // Index of the offset parameter of prior row `j` (0..35).
  int prior_param(int j) const { return prior_index_[j]; }
  const std::vector<Param>& list() const { return params_list_; }
  const State& start() const { return start_; }
  void set_start(const State& s) { start_ = s; }

  State Unpack(const Eigen::VectorXd& x) const {
    State s = start_;
    for (int i = 0; i < inputs(); ++i) {
      const Param& p = params_list_[i];
      switch (p.kind) {
        case Kind::kGain:
          s.gain[p.det] = x[i];
          break;
        case Kind::kX:
        case Kind::kY:
        case Kind::kZ:
          s.off_mm[p.det][static_cast<int>(p.kind) - 1] = x[i];
          break;
        case Kind::kDeadTime:
          s.tau_us = x[i];
          break;
        case Kind::kMu:
          s.mu = x[i];
          break;
      }
    }
    return s;
  }
  Eigen::VectorXd Pack(const State& s) const {
    Eigen::VectorXd x(inputs());
    for (int i = 0; i < inputs(); ++i) {
      const Param& p = params_list_[i];
      switch (p.kind) {
        case Kind::kGain:
          x[i] = s.gain[p.det];
          break;
        case Kind::kX:
        case Kind::kY:
        case Kind::kZ:
          x[i] = s.off_mm[p.det][static_cast<int>(p.kind) - 1];
          break;
        case Kind::kDeadTime:
          x[i] = s.tau_us;
          break;
        case Kind::kMu:
          x[i] = s.mu;
          break;
      }
    }
    return x;
  }

  // Efficiencies [variant][det][position]: variant 0 the state itself, then
  // (with derivatives) offsets x, y, z stepped, then mu stepped.
  std::vector<std::vector<std::vector<double>>> Efficiencies(const State& s,
                                                             bool derivatives) const {
    const int variants =
        derivatives ? 1 + (params_.fit.position ? 3 : 0) + (params_.fit.mu ? 1 : 0) : 1;
    const int K = static_cast<int>(points_.size());
    std::vector<std::vector<std::vector<double>>> e(
        variants, std::vector<std::vector<double>>(kDet, std::vector<double>(K)));
    ParallelOptions options;
    options.threads = params_.threads;
    options.cancel = params_.cancel;
    const int items = variants * kDet;
    const int done = ParallelFor(items, options, [&](int item) {
      const int v = item / kDet, d = item % kDet;
      std::array<double, 3> off = s.off_mm[d];
      double mu = MuOf(s, d);
      if (derivatives && params_.fit.position && v >= 1 && v <= 3) off[v - 1] += kOffsetStepMm;
      if (derivatives && params_.fit.mu && v == variants - 1) mu += kMuStep;
      const DetectorSetup& n = params_.nominal[d];
      const DetectorGeometry g{n.x_cm / 100.0 + off[0] / 1000.0, n.y_cm / 100.0 + off[1] / 1000.0,
                               n.z_cm / 100.0 + off[2] / 1000.0};
      ModelEfficiencies(params_.model, g, mu, points_.data(), K, kUniformSeed, 1u, e[v][d].data(),
                        params_.histories);
    });
    if (done != items) throw Cancelled();
    return e;
  }

  // Detector d's dead time (s) in state s: the nominal dead times keep their
  // ratios, the fit scales them together (their mean is the parameter); a
  // nominal setup without dead time takes the parameter itself.
  double TauShare(int d) const {
    return nominal_tau_mean_us_ > 0 ? params_.nominal[d].dead_time_s * 1e6 / nominal_tau_mean_us_
                                    : 1.0;
  }
  double Tau(const State& s, int d) const { return std::max(0.0, s.tau_us) * 1e-6 * TauShare(d); }

  // Detector d's attenuation coefficient (1/m), scaled as the dead time is.
  double MuShare(int d) const {
    return nominal_mu_mean_ > 0 ? params_.nominal[d].mu_per_m / nominal_mu_mean_ : 1.0;
  }
  double MuOf(const State& s, int d) const { return std::max(0.0, s.mu) * MuShare(d); }

  // Expected count of record i, detector d, from efficiency e.
  double Mu(const State& s, int i, int d, double e) const {
    const double r = k_ * e * std::max(1e-9, s.gain[d]);
    const double tau = Tau(s, d);
    return std::max(1e-9, records_[i].duration_s * r / (tau * r + 1.0));
  }

  // Model counts [i * 12 + d] and, with `jacobian`, their derivatives by
  // every parameter.
  Eigen::VectorXd Model(const State& s, Eigen::MatrixXd* jacobian) const {
    const auto e = Efficiencies(s, jacobian != nullptr);
    Eigen::VectorXd mu(counts());
    if (jacobian != nullptr) jacobian->setZero(counts(), inputs());
    for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
      const int k = records_[i].position;
      const double T = records_[i].duration_s;
      for (int d = 0; d < kDet; ++d) {
        const int row = i * kDet + d;
        const double g = std::max(1e-9, s.gain[d]);
        const double E = e[0][d][k];
        mu[row] = Mu(s, i, d, E);
        if (jacobian == nullptr) continue;
        const double r = k_ * E * g;
        const double tau = Tau(s, d);
        const double denom = (tau * r + 1.0) * (tau * r + 1.0);
        const double dmu_dr = T / denom;
        for (int j = 0; j < inputs(); ++j) {
          const Param& p = params_list_[j];
          if (p.det >= 0 && p.det != d) continue;
          double v = 0;
          switch (p.kind) {
            case Kind::kGain:
              v = dmu_dr * k_ * E;
              break;
            case Kind::kX:
            case Kind::kY:
            case Kind::kZ: {
              const int c = static_cast<int>(p.kind);  // 1..3 = variant
              v = dmu_dr * k_ * g * (e[c][d][k] - E) / kOffsetStepMm;
              break;
            }
            case Kind::kDeadTime:
              v = -T * r * r / denom * 1e-6 * TauShare(d);
              break;
            case Kind::kMu:
              v = dmu_dr * k_ * g * (e.back()[d][k] - E) / kMuStep * MuShare(d);
              break;
          }
          (*jacobian)(row, j) = v;
        }
      }
    }
    return mu;
  }

  double TotalDeviance(const Eigen::VectorXd& mu) const {
    double sum = 0;
    for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
      for (int d = 0; d < kDet; ++d) {
        if (used(i * kDet + d)) sum += Deviance(records_[i].counts[d], mu[i * kDet + d]);
      }
    }
    return sum;
  }

  // Deviance residuals (their sum of squares is the Poisson deviance), then
  // the offsets in units of the drawing's tolerance.
  Eigen::VectorXd Residuals(const Eigen::VectorXd& mu, const Eigen::VectorXd& x) const {
    Eigen::VectorXd r(values());
    for (int j = 0; prior_ && j < 3 * kDet; ++j) {
      r[counts() + j] = x[prior_index_[j]] / sigma_mm_;
    }
    for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
      for (int d = 0; d < kDet; ++d) {
        const double n = records_[i].counts[d], m = mu[i * kDet + d];
        r[i * kDet + d] = used(i * kDet + d)
                              ? (n >= m ? 1.0 : -1.0) * std::sqrt(std::max(0.0, Deviance(n, m)))
                              : 0.0;
      }
    }
    return r;
  }

  const std::vector<TuningRecord>& records() const { return records_; }
  int positions() const { return static_cast<int>(points_.size()); }

 private:
  const std::vector<TuningRecord>& records_;
  const TuningParams& params_;
  std::vector<GridPoint> points_;
  std::vector<Param> params_list_;
  std::vector<char> use_;  // [record * 12 + detector]: the count enters the fit
  bool prior_ = false;
  double sigma_mm_ = 0;
  double nominal_tau_mean_us_ = 0, nominal_mu_mean_ = 0;
  std::vector<int> prior_index_;
  int used_ = 0;
  State start_;
  double k_ = 0;
};

// Eigen's Levenberg-Marquardt over the deviance residuals.
struct LmFunctor {
  using Scalar = double;
  enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
  using InputType = Eigen::VectorXd;
  using ValueType = Eigen::VectorXd;
  using JacobianType = Eigen::MatrixXd;
  const Problem* problem;
  int inputs() const { return problem->inputs(); }
  int values() const { return problem->values(); }
  int operator()(const Eigen::VectorXd& x, Eigen::VectorXd& fvec) const {
    fvec = problem->Residuals(problem->Model(problem->Unpack(x), nullptr), x);
    return 0;
  }
  int df(const Eigen::VectorXd& x, Eigen::MatrixXd& fjac) const {
    Eigen::MatrixXd dmu;
    const Eigen::VectorXd mu = problem->Model(problem->Unpack(x), &dmu);
    const Eigen::VectorXd r = problem->Residuals(mu, x);
    fjac.setZero(values(), inputs());
    for (int j = 0; problem->prior() && j < 3 * kDet; ++j) {
      fjac(problem->counts() + j, problem->prior_param(j)) = 1.0 / problem->position_sigma_mm();
    }
    for (int row = 0; row < problem->counts(); ++row) {
      const double n = problem->records()[row / kDet].counts[row % kDet];
      const double m = mu[row];
      // d r / d mu: (mu - n) / (mu r), whose limit at r = 0 is -1/sqrt(mu).
      double dr = std::fabs(r[row]) > 1e-6 ? (m - n) / (m * r[row]) : -1.0 / std::sqrt(m);
      if (!problem->used(row)) dr = 0;
      fjac.row(row) = dmu.row(row) * dr;
    }
    return 0;
  }
};

// Covariance from the Fisher information sum (dmu/dtheta)^2 / mu; throws
// naming a parameter the counts cannot tell from the others.
Eigen::MatrixXd Covariance(const Problem& problem, const Eigen::VectorXd& mu,
                           const Eigen::MatrixXd& dmu, bool with_prior, const char* when) {
  const int n = problem.inputs();
  Eigen::MatrixXd F = Eigen::MatrixXd::Zero(n, n);
  for (int j = 0; with_prior && problem.prior() && j < 3 * kDet; ++j) {
    const int i = problem.prior_param(j);
    F(i, i) += 1.0 / (problem.position_sigma_mm() * problem.position_sigma_mm());
  }
  for (int row = 0; row < problem.counts(); ++row) {
    if (!problem.used(row)) continue;
    const Eigen::RowVectorXd g = dmu.row(row);
    F.noalias() += g.transpose() * g / mu[row];
  }
  Eigen::VectorXd scale(n);
  for (int i = 0; i < n; ++i) {
    if (!(F(i, i) > 0)) {
      throw Error("tune: the known positions do not determine " + ParamName(problem.list()[i]) +
                  " (the counts do not depend on it" + when + ")");
    }
    scale[i] = 1.0 / std::sqrt(F(i, i));
  }
  const Eigen::MatrixXd C = scale.asDiagonal() * F * scale.asDiagonal();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(C);
  if (eig.eigenvalues()[0] < 1e-9 * eig.eigenvalues()[n - 1]) {
    const Eigen::VectorXd v = eig.eigenvectors().col(0);
    int a = 0, b = -1;
    for (int i = 1; i < n; ++i) {
      if (std::fabs(v[i]) > std::fabs(v[a])) a = i;
    }
    for (int i = 0; i < n; ++i) {
      if (i != a && (b < 0 || std::fabs(v[i]) > std::fabs(v[b]))) b = i;
    }
    throw Error("tune: the known positions do not determine " + ParamName(problem.list()[a]) +
                (b >= 0 ? " apart from " + ParamName(problem.list()[b]) : std::string()) + when +
                "; add positions that tell them apart");
  }
  const Eigen::MatrixXd Cinv = eig.eigenvectors() * eig.eigenvalues().cwiseInverse().asDiagonal() *
                               eig.eigenvectors().transpose();
  return scale.asDiagonal() * Cinv * scale.asDiagonal();
}

// The standard deviation beyond which a parameter counts as undetermined.
double MaxSigma(const Param& p, double nominal_tau_us) {
  switch (p.kind) {
    case Kind::kGain:
      return kMaxGainSigma;
    case Kind::kX:
    case Kind::kY:
    case Kind::kZ:
      return kMaxOffsetSigmaMm;
    case Kind::kDeadTime:
      return std::max(1.0, nominal_tau_us);
    case Kind::kMu:
      return kMaxMuSigma;
  }
  return 0;
}

void CheckDetermined(const Problem& problem, const Eigen::MatrixXd& cov, double nominal_tau_us,
                     const char* when) {
  for (int i = 0; i < problem.inputs(); ++i) {
    const Param& p = problem.list()[i];
    const double sigma = std::sqrt(cov(i, i));
    if (sigma > MaxSigma(p, nominal_tau_us)) {
      const bool mm = p.kind == Kind::kX || p.kind == Kind::kY || p.kind == Kind::kZ;
      const double unit = p.kind == Kind::kDeadTime ? 1e-6 : 1.0;
      const char* suffix = mm ? " mm" : (p.kind == Kind::kDeadTime ? " s" : "");
      char buf[96];
      std::snprintf(buf, sizeof buf, "%.3g%s, more than the %.3g%s that would tell it",
                    sigma * unit, suffix, MaxSigma(p, nominal_tau_us) * unit, suffix);
      throw Error("tune: the known positions do not determine " + ParamName(p) +
                  " (standard deviation " + buf + when +
                  "); add positions or counting time, or leave it out of --fit");
    }
  }
}

void CheckPositions(const std::vector<KnownPosition>& positions,
                    const std::vector<TuningRecord>& records, const TuningParams& params) {
  const int K = static_cast<int>(positions.size());
  if (K == 0) throw Error("tune: no known positions");
  std::vector<int> held(K, 0);
  for (const TuningRecord& r : records) {
    if (r.position < 0 || r.position >= K) throw Error("tune: a record's position is out of range");
    ++held[r.position];
  }
  for (int k = 0; k < K; ++k) {
    if (held[k] == 0) {
      throw Error("tune: known position " + std::to_string(k + 1) +
                  " holds no count record (no record lies in its window)");
    }
  }
  int needed = 1;
  if (params.fit.position) needed = 4;
  if (params.fit.dead_time || params.fit.mu) needed = std::max(needed, 2);
  if (K < needed) {
    throw Error("tune: " + std::to_string(K) + " known position" + (K == 1 ? "" : "s") +
                " cannot determine the parameters fitted; at least " + std::to_string(needed) +
                " needed" + (params.fit.position ? ", not all in one plane" : ""));
  }
  if (params.fit.position) {
    Eigen::MatrixXd P(K, 3);
    for (int k = 0; k < K; ++k) P.row(k) << positions[k].x, positions[k].y, positions[k].z;
    const Eigen::MatrixXd centred = P.rowwise() - P.colwise().mean();
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred);
    const double thinnest = svd.singularValues()[2] / std::sqrt(static_cast<double>(K));
    if (thinnest < kPlaneToleranceM) {
      throw Error("tune: the " + std::to_string(K) +
                  " known positions lie in one plane (within 2 mm), which cannot tell a "
                  "detector's position across it; add positions off that plane");
    }
  }
}

// Eigen's Levenberg-Marquardt from x to the optimum; steps counted on.
void Minimise(const Problem& problem, const TuningParams& params, Eigen::VectorXd& x, int& steps) {
  LmFunctor functor{&problem};
  Eigen::LevenbergMarquardt<LmFunctor> lm(functor);
  lm.parameters.maxfev = 60;
  lm.parameters.xtol = 1e-6;
  lm.parameters.ftol = 1e-8;
  auto status = lm.minimizeInit(x);
  if (status == Eigen::LevenbergMarquardtSpace::ImproperInputParameters)
    throw Error("tune: the fit cannot start");
  // Also done when a step lowers the deviance by less than kDevianceTolerance:
  // moving a parameter by its sigma changes the deviance by 1.
  double last = lm.fvec.squaredNorm();
  do {
    status = lm.minimizeOneStep(x);
    ++steps;
    if (params.cancel != nullptr && params.cancel->load()) throw Cancelled();
    const double now = lm.fvec.squaredNorm();
    if (params.progress) params.progress(steps, now);
    if (last - now >= 0 && last - now < kDevianceTolerance) break;
    last = now;
  } while (status == Eigen::LevenbergMarquardtSpace::Running);
}

// The width s of the offsets' prior that makes the counts most probable
// (type-II maximum likelihood). Linearised about the fit x made with the
// prior in force, the estimate the counts alone give is
// x_ml = x + C P x (C their covariance, P the prior's precision), and with
// the gains, dead time and attenuation free, the offsets of x_ml are
// distributed as N(0, C_off + s^2 I).
// x is moved to the linearised optimum for the width found, where the fit
// made again starts.
double EstimatedSpreadMm(const Problem& problem, Eigen::VectorXd& x,
                         const Eigen::MatrixXd& data_cov) {
  const int n = problem.inputs(), m = 3 * kDet;
  const double s0 = problem.position_sigma_mm();
  Eigen::VectorXd px = Eigen::VectorXd::Zero(n);
  for (int j = 0; j < m; ++j) px[problem.prior_param(j)] = x[problem.prior_param(j)] / (s0 * s0);
  const Eigen::VectorXd ml = x + data_cov * px;
  Eigen::VectorXd xo(m);
  Eigen::MatrixXd co(m, m);
  for (int a = 0; a < m; ++a) {
    xo[a] = ml[problem.prior_param(a)];
    for (int b = 0; b < m; ++b) co(a, b) = data_cov(problem.prior_param(a), problem.prior_param(b));
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(co);
  const Eigen::VectorXd y = eig.eigenvectors().transpose() * xo;
  const Eigen::VectorXd l = eig.eigenvalues().cwiseMax(0.0);
  auto log_likelihood = [&](double s) {
    double sum = 0;
    for (int i = 0; i < m; ++i) sum -= y[i] * y[i] / (l[i] + s * s) + std::log(l[i] + s * s);
    return sum / 2;
  };
  // A fine grid in log s: the likelihood is smooth and one-dimensional.
  double best = kAutoMinSigmaMm, best_value = log_likelihood(best);
  constexpr int kSteps = 400;
  for (int i = 1; i <= kSteps; ++i) {
    const double s = kAutoMinSigmaMm *
                     std::pow(kAutoMaxSigmaMm / kAutoMinSigmaMm, static_cast<double>(i) / kSteps);
    const double v = log_likelihood(s);
    if (v > best_value) best = s, best_value = v;
  }
  // x_s = (I + C P_s)^-1 x_ml, the optimum of the linearised counts with the
  // prior of width s.
  Eigen::MatrixXd a = Eigen::MatrixXd::Identity(n, n);
  for (int j = 0; j < m; ++j)
    a.col(problem.prior_param(j)) += data_cov.col(problem.prior_param(j)) / (best * best);
  x = a.partialPivLu().solve(ml);
  return best;
}

// Each detector's 3x3 covariance of position (mm^2) from covariance c.
std::array<Eigen::Matrix3d, kDet> PositionBlocks(const Problem& problem, const Eigen::MatrixXd& c) {
  std::array<Eigen::Matrix3d, kDet> out;
  for (auto& b : out) b.setZero();
  std::array<std::array<int, 3>, kDet> index{};
  for (auto& i : index) i = {-1, -1, -1};
  for (int i = 0; i < problem.inputs(); ++i) {
    const Param& p = problem.list()[i];
    if (p.kind == Kind::kX || p.kind == Kind::kY || p.kind == Kind::kZ)
      index[p.det][static_cast<int>(p.kind) - 1] = i;
  }
  for (int d = 0; d < kDet; ++d) {
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        if (index[d][a] >= 0 && index[d][b] >= 0) out[d](a, b) = c(index[d][a], index[d][b]);
      }
    }
  }
  return out;
}

// The probability that a Gaussian error of covariance b lies beyond radius
// r: the share of a fixed set of standard normal triples whose squares,
// weighted by b's eigenvalues, sum beyond r^2 (deterministic, and smooth
// enough for advice).
double ProbabilityBeyond(const Eigen::Matrix3d& b, double r) {
  static const std::vector<std::array<double, 3>> squares = [] {
    std::vector<std::array<double, 3>> out(kBeyondSamples);
    std::mt19937_64 random(20201);
    auto uniform = [&] { return (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53; };
    for (auto& t : out) {
      for (double& v : t) {
        const double z = std::sqrt(-2 * std::log(uniform())) * std::cos(2 * M_PI * uniform());
        v = z * z;
      }
    }
    return out;
  }();
  const Eigen::Vector3d l = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(b).eigenvalues();
  int beyond = 0;
  for (const auto& t : squares) beyond += l[0] * t[0] + l[1] * t[1] + l[2] * t[2] > r * r;
  return static_cast<double>(beyond) / kBeyondSamples;
}

// What it would take to know every detector's position to the accuracy
// needed. The counts' information grows in proportion to the counting time
// at the same positions, the prior's does not, so the covariance with every
// position counted m times as long is (m F + P)^-1, F the counts' Fisher
// information (from counts_cov, already widened by the deviance) and P the
// prior's precision. The smallest such m on a fine grid at which every
// detector lies within the need nine times in ten is the advice. The
// histories must grow as much: the model's own error is smooth in the
// geometry and biases the offsets by a few tenths of a millimetre at 20,020
// histories whatever the counting time, so it must fall with the counts'
// noise.
void Advise(const Problem& problem, const Eigen::MatrixXd& counts_cov, const TuningParams& params,
            TuningResult& result) {
  result.position_need_mm = params.position_need_mm;
  result.histories = params.histories;
  const int n = problem.inputs();
  const Eigen::MatrixXd fisher = counts_cov.ldlt().solve(Eigen::MatrixXd::Identity(n, n));
  Eigen::MatrixXd prior = Eigen::MatrixXd::Zero(n, n);
  for (int j = 0; problem.prior() && j < 3 * kDet; ++j) {
    const int i = problem.prior_param(j);
    prior(i, i) = 1.0 / (problem.position_sigma_mm() * problem.position_sigma_mm());
  }
  auto blocks = [&](double m) {
    const Eigen::MatrixXd f = m * fisher + prior;
    return PositionBlocks(problem, f.ldlt().solve(Eigen::MatrixXd::Identity(n, n)));
  };
  const auto now = blocks(1.0), alone = PositionBlocks(problem, counts_cov);
  for (int d = 0; d < kDet; ++d) {
    result.position_sigma_3d_mm[d] = std::sqrt(std::max(0.0, now[d].trace()));
    result.position_sigma_counts_mm[d] = std::sqrt(std::max(0.0, alone[d].trace()));
  }
  double seconds = 0;
  for (const TuningRecord& r : problem.records()) seconds += r.duration_s;
  result.mean_position_s = seconds / problem.positions();
  if (!(params.position_need_mm > 0)) return;
  // The chance that some detector lies beyond the need, the detectors taken
  // as independent.
  auto miss = [&](const std::array<Eigen::Matrix3d, kDet>& b, std::array<double, kDet>* each) {
    double all_within = 1;
    for (int d = 0; d < kDet; ++d) {
      const double p = ProbabilityBeyond(b[d], params.position_need_mm);
      if (each != nullptr) (*each)[d] = p;
      all_within *= 1 - p;
    }
    return 1 - all_within;
  };
  result.position_miss_chance = miss(now, &result.position_beyond_need);
  result.counting_factor = 1;
  if (result.position_miss_chance <= kMissAllowed) return;
  constexpr int kGrid = 200;
  result.counting_factor = std::numeric_limits<double>::infinity();
  for (int i = 1; i <= kGrid; ++i) {
    const double m = std::pow(kMaxCountingFactor, static_cast<double>(i) / kGrid);
    if (miss(blocks(m), nullptr) <= kMissAllowed) {
      result.counting_factor = m;
      break;
    }
  }
}

}  // namespace

TuningFit ParseTuningFit(const std::string& list) {
  TuningFit fit{false, false, false, false};
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string word = list.substr(start, end - start);
    if (word == "gain") {
      fit.gain = true;
    } else if (word == "position") {
      fit.position = true;
    } else if (word == "dead-time") {
      fit.dead_time = true;
    } else if (word == "mu") {
      fit.mu = true;
    } else {
      throw Error("--fit: \"" + word + "\" is not one of gain, position, dead-time, mu");
    }
    start = end + 1;
  }
  return fit;
}

TuningResult TuneRig(const std::vector<KnownPosition>& positions,
                     const std::vector<TuningRecord>& records, const TuningParams& params) {
  if (!(params.activity_uci > 0)) throw Error("tune: the activity must be above 0");
  if (params.histories < 1) throw Error("tune: --histories must be at least 1");
  if (!params.fit.gain && !params.fit.position && !params.fit.dead_time && !params.fit.mu)
    throw Error("tune: nothing to fit");
  CheckSetup(params.nominal);
  CheckPositions(positions, records, params);
  for (const TuningRecord& r : records) {
    if (!(r.duration_s > 0)) throw Error("tune: a record's counting time is not above 0");
  }

  Problem problem(positions, records, params);
  const int n = problem.inputs();
  TuningResult result;

  // Before: the nominal setup as given.
  Eigen::MatrixXd dmu;
  Eigen::VectorXd mu = problem.Model(problem.start(), &dmu);
  result.deviance_before = problem.TotalDeviance(mu);
  for (int d = 0; d < kDet; ++d) {
    double measured = 0, model = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (!problem.used(static_cast<int>(i) * kDet + d)) continue;
      measured += records[i].counts[d];
      model += mu[static_cast<int>(i) * kDet + d];
    }
    result.residual_before[d] = measured / model - 1;
  }
  const double nominal_tau_us = problem.start().tau_us;
  // What the counts alone can tell, whatever the drawing's tolerance says.
  CheckDetermined(problem, Covariance(problem, mu, dmu, false, " at the nominal setup"),
                  nominal_tau_us, " at the nominal setup");

  // A gain's best value for fixed geometry is closed-form to first order:
  // start there, so the first steps go to the geometry.
  State start = problem.start();
  if (params.fit.gain) {
    for (int d = 0; d < kDet; ++d) start.gain[d] *= 1 + result.residual_before[d];
  }
  problem.set_start(start);
  const State nominal_state = [&] {
    State s;
    s.tau_us = nominal_tau_us;
    s.mu = problem.start().mu;
    for (int d = 0; d < kDet; ++d) s.gain[d] = params.nominal[d].gain;
    return s;
  }();

  Eigen::VectorXd x = problem.Pack(start);
  int steps = 0;
  Minimise(problem, params, x, steps);
  result.position_sigma_mm = problem.prior() ? problem.position_sigma_mm() : 0;
  if (problem.prior() && params.position_sigma_mm < 0) {
    // The offsets' spread, estimated from the counts: a rig whose detectors
    // sit far off gets a wide prior, one that keeps to its drawing a narrow
    // one, so the prior neither drags real offsets back nor lets the noise
    // of the offsets the counts hardly tell (radial against gain) through.
    mu = problem.Model(problem.Unpack(x), &dmu);
    const Eigen::MatrixXd data_cov = Covariance(problem, mu, dmu, false, " at the tuned setup");
    const double spread = EstimatedSpreadMm(problem, x, data_cov);
    problem.set_position_sigma_mm(spread);
    Minimise(problem, params, x, steps);
    result.position_sigma_mm = spread;
    result.position_sigma_estimated = true;
  }
  result.steps = steps;

  const State tuned = problem.Unpack(x);
  mu = problem.Model(tuned, &dmu);
  result.deviance_after = problem.TotalDeviance(mu);
  result.degrees_of_freedom = std::max(1, problem.used_count() - n);
  result.counts_left_out = problem.counts() - problem.used_count();
  const double inflation = std::max(1.0, result.deviance_after / result.degrees_of_freedom);
  const Eigen::MatrixXd counts_cov = Covariance(problem, mu, dmu, false, " at the tuned setup");
  CheckDetermined(problem, counts_cov, nominal_tau_us, " at the tuned setup");
  Eigen::MatrixXd cov = Covariance(problem, mu, dmu, true, " at the tuned setup");
  cov *= inflation;
  if (params.fit.position) Advise(problem, counts_cov * inflation, params, result);

  result.tuned = params.nominal;
  for (int d = 0; d < kDet; ++d) {
    DetectorSetup& s = result.tuned[d];
    if (params.fit.gain) s.gain = tuned.gain[d];
    if (params.fit.position) {
      s.x_cm += tuned.off_mm[d][0] / 10.0;
      s.y_cm += tuned.off_mm[d][1] / 10.0;
      s.z_cm += tuned.off_mm[d][2] / 10.0;
    }
    if (params.fit.dead_time) s.dead_time_s = problem.Tau(tuned, d);
    if (params.fit.mu) s.mu_per_m = problem.MuOf(tuned, d);
  }
  const Eigen::VectorXd x0 = problem.Pack(nominal_state);
  for (int i = 0; i < n; ++i) {
    const Param& p = problem.list()[i];
    TunedParameter t;
    t.name = ParamName(p);
    const double sigma = std::sqrt(cov(i, i));
    switch (p.kind) {
      case Kind::kGain:
      case Kind::kMu:
        t = {t.name, x0[i], x[i], sigma};
        break;
      case Kind::kX:
      case Kind::kY:
      case Kind::kZ: {
        const DetectorSetup& s = params.nominal[p.det];
        const double base = p.kind == Kind::kX ? s.x_cm : (p.kind == Kind::kY ? s.y_cm : s.z_cm);
        t = {t.name, base, base + x[i] / 10.0, sigma / 10.0};
        break;
      }
      case Kind::kDeadTime:
        t = {t.name, x0[i] * 1e-6, std::max(0.0, x[i]) * 1e-6, sigma * 1e-6};
        break;
    }
    result.parameters.push_back(t);
  }
  result.correlation.assign(n, std::vector<double>(n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      result.correlation[i][j] = cov(i, j) / std::sqrt(cov(i, i) * cov(j, j));
  }
  const int K = problem.positions();
  result.measured.assign(K, {});
  result.model.assign(K, {});
  for (int d = 0; d < kDet; ++d) {
    double measured = 0, model = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const double m = mu[static_cast<int>(i) * kDet + d];
      if (problem.used(static_cast<int>(i) * kDet + d)) {
        measured += records[i].counts[d];
        model += m;
      }
      result.measured[records[i].position][d] += records[i].counts[d];
      result.model[records[i].position][d] += m;
    }
    result.residual_after[d] = measured / model - 1;
  }
  return result;
}

std::string FormatTuningReport(const TuningResult& r) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "%-12s %14s    %14s %12s\n", "parameter", "nominal", "tuned",
                "sigma");
  out += line;
  for (const TunedParameter& p : r.parameters) {
    std::snprintf(line, sizeof line, "%-12s %14.6g -> %14.6g +- %10.3g\n", p.name.c_str(),
                  p.nominal, p.tuned, p.sigma);
    out += line;
  }
  std::snprintf(line, sizeof line,
                "deviance per degree of freedom: %.4g before, %.4g after (%d degrees of freedom)\n",
                r.deviance_before / r.degrees_of_freedom, r.deviance_after / r.degrees_of_freedom,
                r.degrees_of_freedom);
  out += line;
  if (r.counts_left_out > 0) {
    std::snprintf(line, sizeof line,
                  "%d counts left out: their positions lie within 5 mm of a detector's near-axis "
                  "cylinder, where the documented model steps\n",
                  r.counts_left_out);
    out += line;
  }
  if (r.position_sigma_mm > 0) {
    std::snprintf(
        line, sizeof line, "position prior: %.3g mm per coordinate%s\n", r.position_sigma_mm,
        r.position_sigma_estimated ? " (the offsets' spread, estimated from the counts)" : "");
    out += line;
  }
  // The offsets in each detector's own frame: along its axis (towards the
  // vessel axis is negative), across it and in height. The counts tell the
  // offset along the axis from the gain only by how the distance to the
  // tracer varies between positions, so its sigma is the largest.
  bool offsets = false;
  for (int d = 0; d < kDet; ++d) {
    const std::string n = std::to_string(d + 1);
    int ix = -1, iy = -1, iz = -1;
    for (std::size_t i = 0; i < r.parameters.size(); ++i) {
      if (r.parameters[i].name == "x_cm " + n) ix = static_cast<int>(i);
      if (r.parameters[i].name == "y_cm " + n) iy = static_cast<int>(i);
      if (r.parameters[i].name == "z_cm " + n) iz = static_cast<int>(i);
    }
    if (ix < 0 || iy < 0 || iz < 0) continue;
    if (!offsets)
      out += "detector  offset mm (tuned - nominal): along its axis (+ outwards), across, height\n";
    offsets = true;
    const TunedParameter &px = r.parameters[ix], &py = r.parameters[iy], &pz = r.parameters[iz];
    const double phi = std::atan2(py.nominal, px.nominal);
    const double c = std::cos(phi), sn = std::sin(phi);
    const double dx = 10 * (px.tuned - px.nominal), dy = 10 * (py.tuned - py.nominal);
    const double sx = 10 * px.sigma, sy = 10 * py.sigma, rxy = r.correlation[ix][iy];
    const double along = c * dx + sn * dy, across = -sn * dx + c * dy;
    const double s_along =
        std::sqrt(std::max(0.0, c * c * sx * sx + sn * sn * sy * sy + 2 * c * sn * rxy * sx * sy));
    const double s_across =
        std::sqrt(std::max(0.0, sn * sn * sx * sx + c * c * sy * sy - 2 * c * sn * rxy * sx * sy));
    std::snprintf(line, sizeof line, "%8d  %+7.2f +- %5.2f  %+7.2f +- %5.2f  %+7.2f +- %5.2f\n",
                  d + 1, along, s_along, across, s_across, 10 * (pz.tuned - pz.nominal),
                  10 * pz.sigma);
    out += line;
  }
  out += "detector  (measured - model) / model, before -> after\n";
  for (int d = 0; d < kDet; ++d) {
    std::snprintf(line, sizeof line, "%8d  %+8.3f%% -> %+8.3f%%\n", d + 1,
                  100 * r.residual_before[d], 100 * r.residual_after[d]);
    out += line;
  }
  bool header = false;
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    for (std::size_t j = i + 1; j < r.parameters.size(); ++j) {
      if (std::fabs(r.correlation[i][j]) < 0.5) continue;
      if (!header) out += "correlations of |r| >= 0.5:\n";
      header = true;
      std::snprintf(line, sizeof line, "  %-12s %-12s %+.3f\n", r.parameters[i].name.c_str(),
                    r.parameters[j].name.c_str(), r.correlation[i][j]);
      out += line;
    }
  }
  if (!header) out += "no correlation reaches |r| = 0.5\n";
  return out;
}

std::string FormatTuningAdvice(const TuningResult& r) {
  if (!(r.counting_factor > 1)) return "";
  // The detectors that carry the risk, the least certain first.
  std::vector<int> order;
  for (int d = 0; d < kDet; ++d) {
    if (r.position_beyond_need[d] > kMissAllowed / kDet) order.push_back(d);
  }
  std::sort(order.begin(), order.end(),
            [&](int a, int b) { return r.position_sigma_3d_mm[a] > r.position_sigma_3d_mm[b]; });
  constexpr std::size_t kNamed = 3;
  std::string names;
  for (std::size_t i = 0; i < order.size() && i < kNamed; ++i)
    names += (i == 0 ? "" : ", ") + std::to_string(order[i] + 1);
  if (order.size() > kNamed) names += " and " + std::to_string(order.size() - kNamed) + " more";
  const int worst = order.empty() ? 0 : order.front();
  char line[512];
  std::snprintf(line, sizeof line,
                "advice: %.0f %% chance that some detector lies more than %.3g mm from its tuned "
                "position (detector%s %s; the least certain +- %.2g mm, 1 sigma 3-D, %.2g mm from "
                "the counts alone without the position prior): ",
                100 * r.position_miss_chance, r.position_need_mm, order.size() == 1 ? "" : "s",
                names.c_str(), r.position_sigma_3d_mm[worst], r.position_sigma_counts_mm[worst]);
  std::string out = line;
  if (std::isfinite(r.counting_factor)) {
    // The histories in whole blocks of the calibration's kHistoryCount.
    std::snprintf(line, sizeof line,
                  "count every known position about %.2g times as long (%.3g s instead of %.3g s) "
                  "with --histories %.0f, or add positions near the wall in front of %s\n",
                  r.counting_factor, r.counting_factor * r.mean_position_s, r.mean_position_s,
                  std::ceil(r.counting_factor * r.histories / kHistoryCount) * kHistoryCount,
                  order.size() == 1 ? "that detector" : "those detectors");
  } else {
    std::snprintf(line, sizeof line,
                  "not even a thousand times the counting at these positions would do; add "
                  "positions near the wall in front of %s\n",
                  order.size() == 1 ? "that detector" : "those detectors");
  }
  return out + line;
}

}  // namespace rpt::montecarlo
