// How close `rpt tune` comes to a planted rig, and whether its errors are the
// counts' noise (the fit's own sigma) or a bias of the model or objective:
//
//   tuning_study [--layout default|ring4|staggered] [--seeds 1-5] [--positions 40]
//                [--records 4] [--histories 20020] [--fit gain,position,mu]
//                [--sigma-mm -1 (below 0: estimated, as rpt tune does)] [--offset-mm 3]
//                [--bound 1] [--advice 0] [--position-error-mm 0] [--threads 2]
//
// Each seed plants a rig: every detector moved by up to 3 mm (--offset-mm; a random
// direction, a length uniform in 0..3 mm), gains uniform in 0.85..1.15, the
// dead time 60 % and the attenuation 20 % off (either sign), and draws known
// positions uniform in the vessel's volume. The rig counts as the simulated
// rig does (each rate the model's mean from 400,400 independent histories,
// 1 s records, Poisson). Printed per seed: the worst gain error, detector
// position errors (RMS and worst 3-D, and split into the detector's radial,
// tangential and axial directions), the errors in units of the fit's own
// sigma (RMS z; about 1 when the error is the counts' noise), the deviance per
// degree of freedom after the fit and at the planted rig, the model's own
// noise against the counts' (relative RMS of the fit's efficiency estimate
// against the rig's mean rate; the median relative Poisson noise of a
// position's counts), the prior's width the fit ended with and the planted
// offsets' RMS per coordinate, and how many times as long the fit says every
// position would need counting for each detector within 2 mm (--advice 1
// also prints its advice line), and the share of counts the fit left out.
// --position-error-mm gives the fit the known positions with that error per
// coordinate (Gaussian), as a real operator's placement has.
//
// Then, over all seeds and per kind of parameter: the RMS error, the RMS of
// the fit's own sigma, the counts' bound (the inverse Fisher information at
// the planted rig, no prior: what no unbiased estimate beats), the bound with
// a prior as wide as the planted offsets (what no estimate beats on rigs like
// these), and the bias the model's own noise leaves (the fit made from the
// planted rig on the counts it expects, without noise; --bound 0 skips both).

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "montecarlo/constants.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/rig_tuning.h"
#include "util/default_setup.h"
#include "util/parallel_for.h"

namespace mc = rpt::montecarlo;

namespace {

struct Options {
  std::string layout = "default";
  int seed_from = 1, seed_to = 5;
  int positions = 40, records = 4;
  int histories = 20020;
  std::string fit = "gain,position,mu";
  double sigma_mm = -1;
  int threads = 2;
  double record_s = 1.0;
  double offset_mm = 3.0;
  bool bound = true;
  bool advice = false;
  double position_error_mm = 0;
};

rpt::CalibrationSetup Layout(const std::string& name) {
  rpt::CalibrationSetup s = rpt::DefaultCalibrationSetup();
  if (name == "default") return s;
  // Four azimuths at three heights, 22 cm out; or the default heights with
  // each level turned by 60 degrees from the one below, 19 cm out.
  for (int i = 0; i < 12; ++i) {
    double r, phi, z;
    if (name == "ring4") {
      r = 22.0;
      phi = (45.0 + 90.0 * (i % 4)) * M_PI / 180.0;
      z = 7.0 + 8.0 * (i / 4);
    } else {
      r = 19.0;
      phi = (120.0 * (i % 3) + 60.0 * (i / 3)) * M_PI / 180.0;
      z = 5.0 + 7.0 * (i / 3);
    }
    s[i].x_cm = r * std::cos(phi);
    s[i].y_cm = r * std::sin(phi);
    s[i].z_cm = z;
  }
  return s;
}

struct Outcome {
  double gain_max = 0, pos_rms = 0, pos_max = 0;
  double rad_rms = 0, tan_rms = 0, ax_rms = 0;
  double z_gain = 0, z_off = 0;
  double dev_after = 0, dev_truth = 0;
  double model_noise = 0, count_noise = 0;
  double tau_err = 0, mu_err = 0;
  double seconds = 0, spread = 0;
  int steps = 0;
  std::string error;
  // Per detector: errors (gain relative; offsets mm along radial, tangential,
  // axial), the fit's own sigma, the counts' bound (inverse Fisher
  // information at the planted rig, no prior), the bound with a prior of the
  // planted offsets' own spread, and the fit's bias from the model's noise
  // alone (noise-free counts).
  std::array<std::array<double, 4>, 12> err{}, sigma{}, crb{}, bayes{}, bias{};
  double planted_spread_mm = 0;
  double counting_factor = 0;
  double left_out = 0;  // share of the counts the fit leaves out
  std::string advice;
};

// The covariance of a result's parameters, offsets in mm.
Eigen::MatrixXd CovarianceOf(const mc::TuningResult& r) {
  const int n = static_cast<int>(r.parameters.size());
  Eigen::MatrixXd c(n, n);
  auto unit = [&](int i) {
    return r.parameters[i].name.find("_cm") != std::string::npos ? 10.0 : 1.0;
  };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      c(i, j) =
          r.correlation[i][j] * r.parameters[i].sigma * unit(i) * r.parameters[j].sigma * unit(j);
    }
  }
  return c;
}

int IndexOf(const mc::TuningResult& r, const std::string& name) {
  for (std::size_t i = 0; i < r.parameters.size(); ++i) {
    if (r.parameters[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Per detector: sigma of the gain (relative to `gain`) and of the radial,
// tangential and axial offsets, from covariance c over r's parameters.
std::array<std::array<double, 4>, 12> Sigmas(const mc::TuningResult& r, const Eigen::MatrixXd& c,
                                             const rpt::CalibrationSetup& nominal,
                                             const rpt::CalibrationSetup& rig) {
  std::array<std::array<double, 4>, 12> out{};
  for (int d = 0; d < 12; ++d) {
    const std::string n = std::to_string(d + 1);
    const int g = IndexOf(r, "gain " + n);
    if (g >= 0) out[d][0] = std::sqrt(c(g, g)) / rig[d].gain;
    const int ix = IndexOf(r, "x_cm " + n), iy = IndexOf(r, "y_cm " + n),
              iz = IndexOf(r, "z_cm " + n);
    if (ix < 0 || iy < 0 || iz < 0) continue;
    const double phi = std::atan2(nominal[d].y_cm, nominal[d].x_cm);
    Eigen::Matrix3d rot;
    rot << std::cos(phi), std::sin(phi), 0, -std::sin(phi), std::cos(phi), 0, 0, 0, 1;
    Eigen::Matrix3d b;
    const int idx[3] = {ix, iy, iz};
    for (int a = 0; a < 3; ++a) {
      for (int e = 0; e < 3; ++e) b(a, e) = c(idx[a], idx[e]);
    }
    const Eigen::Matrix3d f = rot * b * rot.transpose();
    for (int a = 0; a < 3; ++a) out[d][1 + a] = std::sqrt(std::max(0.0, f(a, a)));
  }
  return out;
}

// Gain error (relative) and radial, tangential, axial offset errors (mm) of
// `tuned` against `rig`.
std::array<std::array<double, 4>, 12> Errors(const rpt::CalibrationSetup& tuned,
                                             const rpt::CalibrationSetup& rig,
                                             const rpt::CalibrationSetup& nominal) {
  std::array<std::array<double, 4>, 12> out{};
  for (int d = 0; d < 12; ++d) {
    out[d][0] = tuned[d].gain / rig[d].gain - 1;
    const double e[3] = {10 * (tuned[d].x_cm - rig[d].x_cm), 10 * (tuned[d].y_cm - rig[d].y_cm),
                         10 * (tuned[d].z_cm - rig[d].z_cm)};
    const double phi = std::atan2(nominal[d].y_cm, nominal[d].x_cm);
    out[d][1] = e[0] * std::cos(phi) + e[1] * std::sin(phi);
    out[d][2] = -e[0] * std::sin(phi) + e[1] * std::cos(phi);
    out[d][3] = e[2];
  }
  return out;
}

Outcome RunSeed(const Options& o, int seed) {
  std::mt19937_64 random(1000 + seed);
  std::uniform_real_distribution<double> u(0, 1);
  const rpt::CalibrationSetup nominal = Layout(o.layout);
  rpt::CalibrationSetup rig = nominal;
  const double tau_scale = u(random) < 0.5 ? 0.4 : 1.6;
  const double mu_scale = u(random) < 0.5 ? 0.8 : 1.2;
  for (auto& d : rig) {
    double v[3];
    double n = 0;
    do {
      n = 0;
      for (double& c : v) {
        c = 2 * u(random) - 1;
        n += c * c;
      }
    } while (n > 1 || n < 1e-6);
    const double len = o.offset_mm / 10 * u(random) / std::sqrt(n);  // cm
    d.x_cm += v[0] * len;
    d.y_cm += v[1] * len;
    d.z_cm += v[2] * len;
    d.gain = 0.85 + 0.3 * u(random);
    d.dead_time_s *= tau_scale;
    d.mu_per_m *= mu_scale;
  }
  std::vector<mc::KnownPosition> positions;
  for (int k = 0; k < o.positions; ++k) {
    const double z = 0.02 + 0.26 * u(random);
    const double r = (z * std::tan(0.33161227777777774) + 0.0575) * 0.9 * std::sqrt(u(random));
    const double phi = 2 * M_PI * u(random);
    positions.push_back({r * std::cos(phi), r * std::sin(phi), z});
  }
  const int K = o.positions;
  std::vector<double> truth(K * 12), fitted(K * 12);
  rpt::ParallelOptions po;
  po.threads = o.threads;
  rpt::ParallelFor(K * 12, po, [&](int item) {
    const int k = item / 12, d = item % 12;
    const auto& s = rig[d];
    truth[item] = mc::IndependentEfficiency(mc::PhotonModel::kDocumented,
                                            {s.x_cm / 100, s.y_cm / 100, s.z_cm / 100}, s.mu_per_m,
                                            positions[k].x, positions[k].y, positions[k].z, 400400);
  });
  // The fit's own estimate at the planted geometry (common random numbers).
  std::vector<mc::GridPoint> points;
  for (const auto& p : positions) points.push_back({p.x, p.y, p.z});
  rpt::ParallelFor(12, po, [&](int d) {
    const auto& s = rig[d];
    std::vector<double> e(K);
    mc::ModelEfficiencies(mc::PhotonModel::kDocumented, {s.x_cm / 100, s.y_cm / 100, s.z_cm / 100},
                          s.mu_per_m, points.data(), K, mc::kUniformSeed, 1u, e.data(),
                          o.histories);
    for (int k = 0; k < K; ++k) fitted[k * 12 + d] = e[k];
  });
  const double bq = 100 * mc::kBecquerelPerMicrocurie;
  std::vector<mc::TuningRecord> records, expected;
  Outcome out;
  double noise2 = 0;
  std::vector<double> count_rel;
  for (int k = 0; k < K; ++k) {
    mc::TuningRecord mean{k, o.record_s * o.records, {}};
    for (int j = 0; j < o.records; ++j) {
      mc::TuningRecord rec{k, o.record_s, {}};
      for (int d = 0; d < 12; ++d) {
        const auto& s = rig[d];
        const double r = mc::kGammaYield * bq * mc::CrystalFactor() * truth[k * 12 + d] * s.gain;
        const double rate = r / (s.dead_time_s * r + 1.0);
        rec.counts[d] =
            static_cast<double>(std::poisson_distribution<long>(rate * o.record_s)(random));
        if (j == 0) {
          const double rel = fitted[k * 12 + d] / truth[k * 12 + d] - 1;
          noise2 += rel * rel;
          count_rel.push_back(1.0 / std::sqrt(rate * o.record_s * o.records));
          mean.counts[d] = rate * o.record_s * o.records;
        }
      }
      records.push_back(rec);
    }
    expected.push_back(mean);
  }
  out.model_noise = std::sqrt(noise2 / (K * 12));
  std::nth_element(count_rel.begin(), count_rel.begin() + count_rel.size() / 2, count_rel.end());
  out.count_noise = count_rel[count_rel.size() / 2];

  mc::TuningParams params;
  params.nominal = nominal;
  params.activity_uci = 100;
  params.histories = o.histories;
  params.fit = mc::ParseTuningFit(o.fit);
  params.position_sigma_mm = o.sigma_mm;
  params.threads = o.threads;
  // The positions as the operator knows them: each coordinate off by a
  // Gaussian error of --position-error-mm (drawn after the counts, so the
  // counts stay the same whatever the error).
  std::vector<mc::KnownPosition> given = positions;
  std::normal_distribution<double> placement(0, o.position_error_mm / 1000);
  if (o.position_error_mm > 0) {
    for (auto& p : given) {
      p.x += placement(random);
      p.y += placement(random);
      p.z += placement(random);
    }
  }
  mc::TuningResult r;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    r = mc::TuneRig(given, records, params);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.steps = r.steps;
  out.left_out = static_cast<double>(r.counts_left_out) / (12.0 * records.size());
  out.spread = r.position_sigma_mm;
  out.dev_after = r.deviance_after / r.degrees_of_freedom;
  {
    mc::TuningParams at = params;
    at.nominal = rig;
    for (auto& d : at.nominal) d.dead_time_s = rig[0].dead_time_s;
    at.fit = mc::ParseTuningFit("gain");
    at.position_sigma_mm = 0;
    try {
      const mc::TuningResult t = mc::TuneRig(positions, records, at);
      out.dev_truth = t.deviance_before / t.degrees_of_freedom;
    } catch (const std::exception&) {
    }
  }
  out.counting_factor = r.counting_factor;
  out.advice = mc::FormatTuningAdvice(r);
  out.err = Errors(r.tuned, rig, nominal);
  out.sigma = Sigmas(r, CovarianceOf(r), nominal, rig);
  // The counts' own bound: the same fit started at the planted rig, on the
  // counts it expects (no noise), without a prior. Where it ends is the bias
  // the model's own noise leaves; its covariance is the inverse Fisher
  // information of counts this long.
  for (int d = 0; d < 12; ++d) {
    const double e[3] = {rig[d].x_cm - nominal[d].x_cm, rig[d].y_cm - nominal[d].y_cm,
                         rig[d].z_cm - nominal[d].z_cm};
    for (double c : e) out.planted_spread_mm += 100 * c * c / 36;
  }
  out.planted_spread_mm = std::sqrt(out.planted_spread_mm);
  if (o.bound) {
    mc::TuningParams at = params;
    at.nominal = rig;
    at.position_sigma_mm = 0;
    try {
      const mc::TuningResult t = mc::TuneRig(positions, expected, at);
      out.bias = Errors(t.tuned, rig, nominal);
      const Eigen::MatrixXd c = CovarianceOf(t);
      out.crb = Sigmas(t, c, nominal, rig);
      Eigen::MatrixXd f = c.inverse();
      const double s = std::max(0.1, out.planted_spread_mm);
      for (int i = 0; i < f.rows(); ++i) {
        if (t.parameters[i].name.find("_cm") != std::string::npos) f(i, i) += 1 / (s * s);
      }
      out.bayes = Sigmas(t, f.inverse(), nominal, rig);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seed %d: bound not found: %s\n", seed, e.what());
    }
  }
  int zg = 0, zo = 0;
  for (int d = 0; d < 12; ++d) {
    const double ge = out.err[d][0];
    out.gain_max = std::max(out.gain_max, std::fabs(ge));
    if (out.sigma[d][0] > 0) {
      out.z_gain += std::pow(ge / out.sigma[d][0], 2);
      ++zg;
    }
    const double len2 = out.err[d][1] * out.err[d][1] + out.err[d][2] * out.err[d][2] +
                        out.err[d][3] * out.err[d][3];
    out.pos_rms += len2 / 12;
    out.pos_max = std::max(out.pos_max, std::sqrt(len2));
    out.rad_rms += out.err[d][1] * out.err[d][1] / 12;
    out.tan_rms += out.err[d][2] * out.err[d][2] / 12;
    out.ax_rms += out.err[d][3] * out.err[d][3] / 12;
    for (int c = 1; c < 4; ++c) {
      if (out.sigma[d][c] > 0) {
        out.z_off += std::pow(out.err[d][c] / out.sigma[d][c], 2);
        ++zo;
      }
    }
  }
  out.z_gain = zg ? std::sqrt(out.z_gain / zg) : 0;
  out.z_off = zo ? std::sqrt(out.z_off / zo) : 0;
  out.pos_rms = std::sqrt(out.pos_rms);
  out.rad_rms = std::sqrt(out.rad_rms);
  out.tan_rms = std::sqrt(out.tan_rms);
  out.ax_rms = std::sqrt(out.ax_rms);
  out.tau_err = r.tuned[0].dead_time_s / rig[0].dead_time_s - 1;
  out.mu_err = r.tuned[0].mu_per_m / rig[0].mu_per_m - 1;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--layout") {
      o.layout = v;
    } else if (k == "--seeds") {
      const auto dash = v.find('-');
      o.seed_from = std::stoi(v.substr(0, dash));
      o.seed_to = dash == std::string::npos ? o.seed_from : std::stoi(v.substr(dash + 1));
    } else if (k == "--positions") {
      o.positions = std::stoi(v);
    } else if (k == "--records") {
      o.records = std::stoi(v);
    } else if (k == "--histories") {
      o.histories = std::stoi(v);
    } else if (k == "--fit") {
      o.fit = v;
    } else if (k == "--sigma-mm") {
      o.sigma_mm = std::stod(v);
    } else if (k == "--position-error-mm") {
      o.position_error_mm = std::stod(v);
    } else if (k == "--offset-mm") {
      o.offset_mm = std::stod(v);
    } else if (k == "--advice") {
      o.advice = v != "0";
    } else if (k == "--bound") {
      o.bound = v != "0";
    } else if (k == "--threads") {
      o.threads = std::stoi(v);
    } else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  std::printf(
      "seed gain_max%% pos_rms pos_max  rad   tan   ax  (mm)  z_gain z_off  dev/dof truth/dof "
      "model%% count%%  tau%%  mu%%  steps  s  prior_mm planted_mm longer left_out%%\n");
  // Over all seeds, per class (gain, radial, tangential, axial): squared
  // error, the fit's sigma, the bound without and with the planted spread as
  // prior, the model noise's bias.
  std::array<std::array<double, 5>, 4> sum{};
  std::vector<double> worst;
  int n = 0;
  for (int seed = o.seed_from; seed <= o.seed_to; ++seed) {
    const Outcome r = RunSeed(o, seed);
    if (!r.error.empty()) {
      std::printf("%4d %s\n", seed, r.error.c_str());
      continue;
    }
    std::printf(
        "%4d %8.2f %7.2f %7.2f %5.2f %5.2f %5.2f       %5.2f %5.2f  %7.3f %8.3f  %5.2f %5.2f "
        "%+6.1f %+5.1f %5d %5.1f %5.2f %5.2f %6.2f %5.1f\n",
        seed, 100 * r.gain_max, r.pos_rms, r.pos_max, r.rad_rms, r.tan_rms, r.ax_rms, r.z_gain,
        r.z_off, r.dev_after, r.dev_truth, 100 * r.model_noise, 100 * r.count_noise,
        100 * r.tau_err, 100 * r.mu_err, r.steps, r.seconds, r.spread, r.planted_spread_mm,
        r.counting_factor, 100 * r.left_out);
    if (o.advice) std::printf("     %s", r.advice.c_str());
    std::fflush(stdout);
    for (int d = 0; d < 12; ++d) {
      for (int c = 0; c < 4; ++c) {
        sum[c][0] += r.err[d][c] * r.err[d][c];
        sum[c][1] += r.sigma[d][c] * r.sigma[d][c];
        sum[c][2] += r.crb[d][c] * r.crb[d][c];
        sum[c][3] += r.bayes[d][c] * r.bayes[d][c];
        sum[c][4] += r.bias[d][c] * r.bias[d][c];
      }
      ++n;
    }
    worst.push_back(r.pos_max);
  }
  if (n == 0) return 1;
  std::printf(
      "\nover %d detectors (RMS): error, the fit's sigma, the counts' bound (no prior), the bound "
      "with the planted spread as prior, the bias the model's noise leaves\n",
      n);
  const char* names[4] = {"gain %", "radial mm", "tangential mm", "axial mm"};
  for (int c = 0; c < 4; ++c) {
    const double unit = c == 0 ? 100 : 1;
    std::printf("%-14s %7.3f %7.3f %7.3f %7.3f %7.3f\n", names[c], unit * std::sqrt(sum[c][0] / n),
                unit * std::sqrt(sum[c][1] / n), unit * std::sqrt(sum[c][2] / n),
                unit * std::sqrt(sum[c][3] / n), unit * std::sqrt(sum[c][4] / n));
  }
  std::sort(worst.begin(), worst.end());
  std::printf("worst detector per seed (mm): median %.2f, max %.2f\n", worst[worst.size() / 2],
              worst.back());
  return 0;
}
