// How well CARPT can place a tracer with one distance curve per detector, run
// in a calibrated working directory (as `rpt simulate` leaves it):
//
//   carpt_fit_study [--setup setup.csv] [--positions 2000] [--seed 11]
//                   [--weight-exponent 1] [--knots 16] [--activity 100] [--rounds 4]
//
// It compares, by CARPT's own 3-D error, three kinds of curves:
//  - the parametric curves d = Ea2 + Ea0 R^Ea1 of FitCarptCurves;
//  - a free curve per detector: d piecewise linear in log R (equally spaced
//    knots over the calibration's range of log R), all knot values fitted
//    jointly by the same objective (Levenberg-Marquardt on the volume-
//    weighted squared error over every grid node, then rounds reweighted by
//    1 / error towards the mean error). No shape is imposed, so its error is
//    a lower bound for every curve of one variable per detector, monotone or
//    not (up to the knot spacing).
// Errors are reported over the grid nodes (volume-weighted mean) and at
// random positions uniform in the vessel's volume with the noise-free
// expected counts of the simulated detectors (relative counts from counts).

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "montecarlo/constants.h"
#include "montecarlo/response.h"
#include "reconstruction/carpt.h"
#include "reconstruction/carpt_fit.h"
#include "reconstruction/reconstruct.h"
#include "reconstruction/response_model.h"
#include "util/error.h"
#include "util/setup_file.h"

namespace rc = rpt::reconstruction;

namespace {

struct Options {
  std::string setup = "setup.csv";
  int positions = 2000;
  unsigned long seed = 11;
  double n = 1.0;
  int knots = 16;
  double activity_uci = 100.0;
  int rounds = 4;  // 0: the parametric curves only
  bool monotone = false;
};

using Det = std::array<std::array<double, 3>, 12>;

// CARPT (the station's own solver) from twelve distances in cm.
rc::CarptResult SolveDistances(const Det& det, double n, const double dist_cm[12]) {
  rc::CarptSetup s;
  s.weight_exponent = n;
  for (int d = 0; d < 12; ++d) {
    s.detectors[d].x_cm = 100 * det[d][0];
    s.detectors[d].y_cm = 100 * det[d][1];
    s.detectors[d].z_cm = 100 * det[d][2];
    s.detectors[d].ea0 = 0;
    s.detectors[d].ea1 = -1;
    s.detectors[d].ea2 = dist_cm[d];
  }
  rc::Counts12 r;
  r.fill(1.0 / 12);
  return rc::Carpt(s, r);
}

// Piecewise-linear curves of d (cm) in u = log R, K knots per detector.
struct Pwl {
  int K;
  std::array<double, 12> lo, hi;
  Eigen::VectorXd v;  // 12 K knot values
  // Monotone curves: per detector theta = (v at the largest R, then the log
  // of each knot's rise over the next one), so that d falls as R grows.
  bool monotone = false;
  Eigen::VectorXd theta;
  void FromTheta() {
    for (int d = 0; d < 12; ++d) {
      double acc = theta(d * K);
      v(d * K + K - 1) = acc;
      for (int k = K - 2; k >= 0; --k) v(d * K + k) = acc += std::exp(theta(d * K + 1 + k));
    }
  }
  void ToTheta() {
    theta.resize(12 * K);
    for (int d = 0; d < 12; ++d) {
      theta(d * K) = v(d * K + K - 1);
      for (int k = 0; k + 1 < K; ++k)
        theta(d * K + 1 + k) = std::log(std::max(v(d * K + k) - v(d * K + k + 1), 1e-3));
    }
    FromTheta();
  }
  // d v / d theta (block diagonal)
  Eigen::MatrixXd Dv() const {
    Eigen::MatrixXd T = Eigen::MatrixXd::Zero(12 * K, 12 * K);
    for (int d = 0; d < 12; ++d)
      for (int k = 0; k < K; ++k) {
        T(d * K + k, d * K) = 1;
        for (int m = k; m + 1 < K; ++m)
          T(d * K + k, d * K + 1 + m) = std::exp(theta(d * K + 1 + m));
      }
    return T;
  }
  // distance and the two knots (index, weight) it depends on
  double Eval(int d, double R, int* k0, double* w0) const {
    double t = (std::log(R) - lo[d]) / (hi[d] - lo[d]) * (K - 1);
    int k = std::clamp(static_cast<int>(std::floor(t)), 0, K - 2);
    double f = t - k;  // extrapolates linearly beyond the ends
    *k0 = d * K + k;
    *w0 = 1 - f;
    return (1 - f) * v(d * K + k) + f * v(d * K + k + 1);
  }
};

struct Sample {
  std::array<double, 3> p;
  rc::Counts12 R;
  double weight;
};

// CARPT's position for one sample through the free curves.
rc::CarptResult SolveSample(const Pwl& c, const Det& det, double n, const Sample& sample) {
  double dist[12];
  for (int d = 0; d < 12; ++d) {
    int k;
    double w;
    dist[d] = c.Eval(d, sample.R[d], &k, &w);
  }
  return SolveDistances(det, n, dist);
}

double VolumeMean(const Pwl& c, const Det& det, double n, const std::vector<Sample>& s,
                  std::vector<double>* err, int* failed) {
  double sum = 0, tot = 0;
  if (err) err->resize(s.size());
  if (failed) *failed = 0;
  for (size_t j = 0; j < s.size(); ++j) {
    const rc::CarptResult r = SolveSample(c, det, n, s[j]);
    double e = 1.0;
    if (r.ok) {
      e = std::hypot(rc::LimitCarptCoordinate(r.x) - s[j].p[0],
                     rc::LimitCarptCoordinate(r.y) - s[j].p[1], r.z - s[j].p[2]);
    } else if (failed) {
      ++*failed;
    }
    if (err) (*err)[j] = e;
    sum += s[j].weight * e;
    tot += s[j].weight;
  }
  return 1000 * sum / tot;
}

// LM + IRLS rounds on the knot values.
void FitPwl(Pwl* c, const Det& det, double n, const std::vector<Sample>& s, int rounds) {
  const int P = 12 * c->K;
  std::vector<double> wt(s.size()), err;
  for (size_t j = 0; j < s.size(); ++j) wt[j] = s[j].weight;
  Eigen::VectorXd best = c->v, best_theta = c->theta;
  double best_mean = VolumeMean(*c, det, n, s, &err, nullptr);
  auto cost_of = [&](const Pwl& cc) {
    double cost = 0;
    for (size_t j = 0; j < s.size(); ++j) {
      const rc::CarptResult r = SolveSample(cc, det, n, s[j]);
      double e2 = 3.0;
      if (r.ok) {
        const double ex = r.x - s[j].p[0], ey = r.y - s[j].p[1], ez = r.z - s[j].p[2];
        e2 = ex * ex + ey * ey + ez * ez;
      }
      cost += wt[j] * e2;
    }
    return cost;
  };
  for (int round = 0; round < rounds; ++round) {
    double cost = cost_of(*c), lambda = 1e-3;
    for (int it = 0; it < 60; ++it) {
      Eigen::MatrixXd JtJ = Eigen::MatrixXd::Zero(P, P);
      Eigen::VectorXd Jtr = Eigen::VectorXd::Zero(P);
      for (size_t j = 0; j < s.size(); ++j) {
        double dist[12], w0[12];
        int k0[12];
        for (int d = 0; d < 12; ++d) dist[d] = c->Eval(d, s[j].R[d], &k0[d], &w0[d]);
        const rc::CarptResult r = SolveDistances(det, n, dist);
        if (!r.ok) continue;
        const double e[3] = {r.x - s[j].p[0], r.y - s[j].p[1], r.z - s[j].p[2]};
        Eigen::Matrix<double, 3, 24> J;
        int idx[24];
        bool ok = true;
        for (int d = 0; d < 12 && ok; ++d) {
          const double h = 1e-3;
          double dp[12], dm[12];
          std::copy(dist, dist + 12, dp);
          std::copy(dist, dist + 12, dm);
          dp[d] += h;
          dm[d] -= h;
          const rc::CarptResult a = SolveDistances(det, n, dp), b = SolveDistances(det, n, dm);
          ok = a.ok && b.ok;
          const double g[3] = {(a.x - b.x) / (2 * h), (a.y - b.y) / (2 * h), (a.z - b.z) / (2 * h)};
          idx[2 * d] = k0[d];
          idx[2 * d + 1] = k0[d] + 1;
          for (int q = 0; q < 3; ++q) {
            J(q, 2 * d) = g[q] * w0[d];
            J(q, 2 * d + 1) = g[q] * (1 - w0[d]);
          }
        }
        if (!ok) continue;
        const Eigen::Matrix<double, 24, 24> JJ = J.transpose() * J;
        const Eigen::Matrix<double, 24, 1> Jr = J.transpose() * Eigen::Vector3d(e[0], e[1], e[2]);
        for (int a = 0; a < 24; ++a) {
          Jtr(idx[a]) += wt[j] * Jr(a);
          for (int b = 0; b < 24; ++b) JtJ(idx[a], idx[b]) += wt[j] * JJ(a, b);
        }
      }
      if (c->monotone) {
        const Eigen::MatrixXd T = c->Dv();
        JtJ = T.transpose() * JtJ * T;
        Jtr = T.transpose() * Jtr;
      }
      bool accepted = false;
      while (lambda < 1e12) {
        Eigen::MatrixXd A = JtJ;
        for (int k = 0; k < P; ++k) A(k, k) += lambda * std::max(JtJ(k, k), 1e-12) + 1e-12;
        Pwl next = *c;
        if (c->monotone) {
          next.theta = c->theta - A.ldlt().solve(Jtr);
          next.FromTheta();
        } else {
          next.v = c->v - A.ldlt().solve(Jtr);
        }
        const double cn = cost_of(next);
        if (next.v.allFinite() && cn < cost) {
          accepted = cost - cn > 1e-7 * cost;
          *c = next;
          cost = cn;
          lambda = std::max(lambda / 10, 1e-9);
          break;
        }
        lambda *= 10;
      }
      if (!accepted) break;
    }
    const double mean = VolumeMean(*c, det, n, s, &err, nullptr);
    std::printf("  curves round %d: volume-weighted mean %.2f mm over the fit nodes\n", round,
                mean);
    std::fflush(stdout);
    if (mean < best_mean) {
      best_mean = mean;
      best = c->v;
      best_theta = c->theta;
    }
    for (size_t j = 0; j < s.size(); ++j) wt[j] = s[j].weight / std::max(err[j], 0.002);
  }
  c->v = best;
  c->theta = best_theta;
}

void Report(const char* name, const Pwl& c, const Det& det, double n,
            const std::vector<Sample>& nodes, const std::vector<Sample>& random) {
  int f1, f2;
  std::vector<double> e1, e2;
  const double m1 = VolumeMean(c, det, n, nodes, &e1, &f1);
  const double m2 = VolumeMean(c, det, n, random, &e2, &f2);
  double plain = 0;
  for (double e : e1) plain += e;
  std::sort(e2.begin(), e2.end());
  std::printf(
      "%-40s nodes: %.2f mm volume-weighted (%.2f plain)  random: mean %.2f median %.2f "
      "p90 %.2f mm  failed %d/%d\n",
      name, m1, 1000 * plain / e1.size(), m2, 1000 * e2[e2.size() / 2],
      1000 * e2[e2.size() * 9 / 10], f1, f2);
  std::fflush(stdout);
}

// The parametric curves as a piecewise-linear curve would not be exact; the
// parametric set is evaluated by CARPT itself.
void ReportParametric(const char* name, const std::array<rc::CarptCurve, 12>& curves,
                      const Det& det, double n, const std::vector<Sample>& nodes,
                      const std::vector<Sample>& random) {
  for (auto* set : {&nodes, &random}) {
    double sum = 0, tot = 0;
    std::vector<double> e;
    for (const Sample& s : *set) {
      double dist[12];
      for (int d = 0; d < 12; ++d)
        dist[d] = curves[d].ea2 + curves[d].ea0 * std::pow(s.R[d], curves[d].ea1);
      const rc::CarptResult r = SolveDistances(det, n, dist);
      const double err = r.ok ? std::hypot(rc::LimitCarptCoordinate(r.x) - s.p[0],
                                           rc::LimitCarptCoordinate(r.y) - s.p[1], r.z - s.p[2])
                              : 1.0;
      e.push_back(err);
      sum += s.weight * err;
      tot += s.weight;
    }
    std::sort(e.begin(), e.end());
    std::printf("%-40s %s: mean %.2f mm (median %.2f, p90 %.2f)\n", name,
                set == &nodes ? "nodes, volume-weighted" : "random positions", 1000 * sum / tot,
                1000 * e[e.size() / 2], 1000 * e[e.size() * 9 / 10]);
  }
  std::fflush(stdout);
}

int Run(const Options& o) {
  const rpt::CalibrationSetup setup = rpt::ReadSetupFile(o.setup);
  const auto det = rc::DetectorPositions(setup);
  const rc::ResponseModel model = rc::ResponseModel::Build(rc::DefaultResponseInputs(setup));
  const double activity_bq = o.activity_uci * rpt::montecarlo::kBecquerelPerMicrocurie;

  // Grid nodes with the calibration's relative counts, weighted by volume.
  std::vector<Sample> nodes(rc::ResponseModel::kNodes);
  for (int j = 0; j < rc::ResponseModel::kNodes; ++j) {
    Sample& s = nodes[j];
    s.p = {model.NodeX(j), model.NodeY(j), model.NodeZ(j)};
    double sum = 0;
    for (int d = 0; d < 12; ++d) sum += s.R[d] = model.NodeEfficiency(d, j);
    for (double& r : s.R) r /= sum;
    s.weight = std::hypot(s.p[0], s.p[1]) * rc::ResponseModel::WallRadius(s.p[2]);
  }
  // Relative counts from counts differ from efficiency ratios only through
  // the dead-time law; its largest loss over the nodes shows by how much.
  double loss = 0;
  for (int j = 0; j < rc::ResponseModel::kNodes; ++j)
    for (int d = 0; d < 12; ++d) {
      const double e = model.NodeEfficiency(d, j);
      double slope0;
      model.Rate(d, activity_bq, 0.0, &slope0);
      loss = std::max(loss, 1 - model.Rate(d, activity_bq, e, nullptr) / (slope0 * e));
    }
  std::printf("largest dead-time loss of a count rate over the nodes at %g uCi: %.3g %%\n",
              o.activity_uci, 100 * loss);
  // Random positions uniform in volume, noise-free counts of the detectors.
  std::vector<Sample> random;
  rpt::bench::VesselPositions positions(model, o.seed);
  std::mt19937_64& rng = positions.rng;
  for (int k = 0; k < o.positions; ++k) {
    Sample s;
    s.p = positions.Next();
    double sum = 0;
    for (int d = 0; d < 12; ++d) {
      const rpt::montecarlo::DetectorGeometry g{det[d][0], det[d][1], det[d][2]};
      const double mu = rpt::montecarlo::ExpectedCountRate(g, activity_bq, s.p[0], s.p[1], s.p[2],
                                                           setup[d].dead_time_s, setup[d].mu_per_m);
      sum += s.R[d] = std::max(mu, 1.0);
      std::poisson_distribution<long> draw(mu);
      draw(rng);  // the same positions as likelihood_accuracy draws
    }
    for (double& r : s.R) r /= sum;
    s.weight = 1;
    random.push_back(s);
  }

  auto t0 = std::chrono::steady_clock::now();
  const auto curves = rc::FitCarptCurves(model, det, o.n);
  auto t1 = std::chrono::steady_clock::now();
  std::printf("FitCarptCurves: %.1f s\n", std::chrono::duration<double>(t1 - t0).count());
  ReportParametric("parametric (FitCarptCurves)", curves, det, o.n, nodes, random);

  if (o.rounds == 0) return 0;
  // Free curves, started from the parametric ones.
  Pwl c;
  c.K = o.knots;
  c.v.resize(12 * c.K);
  for (int d = 0; d < 12; ++d) {
    c.lo[d] = INFINITY;
    c.hi[d] = -INFINITY;
    for (const Sample& s : nodes) {
      c.lo[d] = std::min(c.lo[d], std::log(s.R[d]));
      c.hi[d] = std::max(c.hi[d], std::log(s.R[d]));
    }
    for (int k = 0; k < c.K; ++k) {
      const double R = std::exp(c.lo[d] + (c.hi[d] - c.lo[d]) * k / (c.K - 1));
      c.v(d * c.K + k) = curves[d].ea2 + curves[d].ea0 * std::pow(R, curves[d].ea1);
    }
  }
  c.monotone = o.monotone;
  if (c.monotone) c.ToTheta();
  Report(c.monotone ? "monotone curves, start" : "free curves, start", c, det, o.n, nodes, random);
  FitPwl(&c, det, o.n, nodes, o.rounds);
  Report(c.monotone ? "monotone curves, fitted" : "free curves, fitted", c, det, o.n, nodes,
         random);
  int nonmono = 0;
  for (int d = 0; d < 12; ++d)
    for (int k = 0; k + 1 < c.K; ++k) nonmono += c.v(d * c.K + k + 1) > c.v(d * c.K + k);
  std::printf("knot intervals where d rises with R: %d of %d\n", nonmono, 12 * (c.K - 1));
  for (int d = 0; d < 12; ++d) {
    std::printf("detector %2d:", d + 1);
    for (int k = 0; k < c.K; ++k) std::printf(" %.1f", c.v(d * c.K + k));
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    const char* v = argv[i + 1];
    if (a == "--setup") {
      o.setup = v;
    } else if (a == "--positions") {
      o.positions = std::atoi(v);
    } else if (a == "--seed") {
      o.seed = std::strtoul(v, nullptr, 10);
    } else if (a == "--weight-exponent") {
      o.n = std::atof(v);
    } else if (a == "--knots") {
      o.knots = std::atoi(v);
    } else if (a == "--activity") {
      o.activity_uci = std::atof(v);
    } else if (a == "--monotone") {
      o.monotone = std::atoi(v) != 0;
    } else if (a == "--rounds") {
      o.rounds = std::atoi(v);
    } else {
      std::fprintf(stderr, "carpt_fit_study: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  try {
    return Run(o);
  } catch (const rpt::Error& e) {
    std::fprintf(stderr, "carpt_fit_study: %s\n", e.what());
    return 1;
  }
}
