// How close `rpt tune` comes to a planted rig, and whether its errors are the
// counts' noise (the fit's own sigma) or a bias of the model or objective:
//
//   tuning_study [--layout default|ring4|staggered] [--seeds 1-5] [--positions 40]
//                [--records 4] [--histories 20020] [--fit gain,position,dead-time,mu]
//                [--sigma-mm 3 (below 0: estimated)] [--offset-mm 3] [--threads 2]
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
// degree of freedom after the fit and at the planted rig, and the model's own
// noise against the counts' (relative RMS of the fit's efficiency estimate
// against the rig's mean rate; the median relative Poisson noise of a
// position's counts).

#include <algorithm>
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
  std::string fit = "gain,position,dead-time,mu";
  double sigma_mm = 3.0;
  int threads = 2;
  double record_s = 1.0;
  double offset_mm = 3.0;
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
};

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
  std::vector<mc::TuningRecord> records;
  Outcome out;
  double noise2 = 0;
  std::vector<double> count_rel;
  for (int k = 0; k < K; ++k) {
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
        }
      }
      records.push_back(rec);
    }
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
  mc::TuningResult r;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    r = mc::TuneRig(positions, records, params);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.steps = r.steps;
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
  // sigma of each parameter by name
  auto sigma_of = [&](const std::string& name) {
    for (const auto& p : r.parameters) {
      if (p.name == name) return p.sigma;
    }
    return 0.0;
  };
  int zg = 0, zo = 0;
  for (int d = 0; d < 12; ++d) {
    const double ge = r.tuned[d].gain / rig[d].gain - 1;
    out.gain_max = std::max(out.gain_max, std::fabs(ge));
    const double sg = sigma_of("gain " + std::to_string(d + 1));
    if (sg > 0) {
      out.z_gain += std::pow((r.tuned[d].gain - rig[d].gain) / sg, 2);
      ++zg;
    }
    const double e[3] = {10 * (r.tuned[d].x_cm - rig[d].x_cm), 10 * (r.tuned[d].y_cm - rig[d].y_cm),
                         10 * (r.tuned[d].z_cm - rig[d].z_cm)};
    const double len2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
    out.pos_rms += len2 / 12;
    out.pos_max = std::max(out.pos_max, std::sqrt(len2));
    const double phi = std::atan2(nominal[d].y_cm, nominal[d].x_cm);
    const double rad = e[0] * std::cos(phi) + e[1] * std::sin(phi);
    const double tan = -e[0] * std::sin(phi) + e[1] * std::cos(phi);
    out.rad_rms += rad * rad / 12;
    out.tan_rms += tan * tan / 12;
    out.ax_rms += e[2] * e[2] / 12;
    const char* axes[3] = {"x_cm ", "y_cm ", "z_cm "};
    for (int c = 0; c < 3; ++c) {
      const double s = sigma_of(axes[c] + std::to_string(d + 1));
      if (s > 0) {
        out.z_off += std::pow(e[c] / (10 * s), 2);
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
    } else if (k == "--offset-mm") {
      o.offset_mm = std::stod(v);
    } else if (k == "--threads") {
      o.threads = std::stoi(v);
    } else {
      std::fprintf(stderr, "unknown option %s\n", k.c_str());
      return 2;
    }
  }
  std::printf(
      "seed gain_max%% pos_rms pos_max  rad   tan   ax  (mm)  z_gain z_off  dev/dof truth/dof "
      "model%% count%%  tau%%  mu%%  steps  s  prior_mm\n");
  for (int seed = o.seed_from; seed <= o.seed_to; ++seed) {
    const Outcome r = RunSeed(o, seed);
    if (!r.error.empty()) {
      std::printf("%4d %s\n", seed, r.error.c_str());
      continue;
    }
    std::printf(
        "%4d %8.2f %7.2f %7.2f %5.2f %5.2f %5.2f       %5.2f %5.2f  %7.3f %8.3f  %5.2f %5.2f "
        "%+6.1f %+5.1f %5d %5.1f %5.2f\n",
        seed, 100 * r.gain_max, r.pos_rms, r.pos_max, r.rad_rms, r.tan_rms, r.ax_rms, r.z_gain,
        r.z_off, r.dev_after, r.dev_truth, 100 * r.model_noise, 100 * r.count_noise,
        100 * r.tau_err, 100 * r.mu_err, r.steps, r.seconds, r.spread);
    std::fflush(stdout);
  }
  return 0;
}
