// rpt tune's engine on the size it is meant for: 40 known positions of 4 s,
// gains, offsets and attenuation fitted with the default histories and the
// default prior on the offsets (its width estimated from the counts, then
// the fit made again). The
// counts come from a planted rig (gains 0.85-1.15, offsets up to 3 mm,
// attenuation 20 % off) with Poisson noise; the figures printed are the time
// and how far the tuned gains and positions land from the planted ones.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>

#include "montecarlo/constants.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"
#include "montecarlo/rig_tuning.h"
#include "util/default_setup.h"

namespace mc = rpt::montecarlo;

namespace {

struct Case {
  rpt::CalibrationSetup rig;
  std::vector<mc::KnownPosition> positions;
  std::vector<mc::TuningRecord> records;
};

Case MakeCase() {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> u(0, 1);
  Case c;
  c.rig = rpt::DefaultCalibrationSetup();
  for (auto& d : c.rig) {
    d.x_cm += 0.3 * (2 * u(random) - 1);
    d.y_cm += 0.3 * (2 * u(random) - 1);
    d.z_cm += 0.3 * (2 * u(random) - 1);
    d.gain = 0.85 + 0.3 * u(random);
    d.mu_per_m = 8.57 * 1.2;
  }
  for (int k = 0; k < 40; ++k) {
    const double z = 0.02 + 0.26 * u(random);
    const double r = (z * std::tan(0.33161227777777774) + 0.0575) * 0.85 * std::sqrt(u(random));
    const double phi = 6.283185307179586 * u(random);
    c.positions.push_back({r * std::cos(phi), r * std::sin(phi), z});
  }
  const double bq = 100 * mc::kBecquerelPerMicrocurie;
  std::vector<std::array<double, 12>> rates(40);
  for (int k = 0; k < 40; ++k) {
    for (int j = 0; j < 4; ++j) {
      mc::TuningRecord rec{k, 1.0, {}};
      for (int d = 0; d < 12; ++d) {
        const auto& s = c.rig[d];
        // The rig's true rate: the model's mean, not one estimate whose
        // error follows the geometry (see app::SimulatedResponse).
        const double e =
            rates[k][d] > 0
                ? rates[k][d]
                : (rates[k][d] = mc::IndependentEfficiency(
                       mc::PhotonModel::kDocumented, {s.x_cm / 100, s.y_cm / 100, s.z_cm / 100},
                       s.mu_per_m, c.positions[k].x, c.positions[k].y, c.positions[k].z, 400400));
        const double r = mc::kGammaYield * bq * mc::CrystalFactor() * e * s.gain;
        const double rate = r / (s.dead_time_s * r + 1.0);
        rec.counts[d] = std::poisson_distribution<long>(rate)(random);
      }
      c.records.push_back(rec);
    }
  }
  return c;
}

void BM_Tune40Positions(benchmark::State& state) {
  const Case c = MakeCase();
  mc::TuningParams params;
  params.nominal = rpt::DefaultCalibrationSetup();
  params.activity_uci = 100;
  params.fit = mc::ParseTuningFit("gain,position,mu");
  params.threads = static_cast<int>(state.range(0));
  mc::TuningResult r;
  for (auto _ : state) r = mc::TuneRig(c.positions, c.records, params);
  double gain_max = 0, pos_rms = 0;
  for (int d = 0; d < 12; ++d) {
    gain_max = std::max(gain_max, std::fabs(r.tuned[d].gain / c.rig[d].gain - 1));
    const double dx = r.tuned[d].x_cm - c.rig[d].x_cm, dy = r.tuned[d].y_cm - c.rig[d].y_cm,
                 dz = r.tuned[d].z_cm - c.rig[d].z_cm;
    pos_rms += 100 * (dx * dx + dy * dy + dz * dz) / 12;
  }
  state.counters["gain_err_max_pct"] = 100 * gain_max;
  state.counters["pos_err_rms_mm"] = std::sqrt(pos_rms);
  state.counters["steps"] = r.steps;
  // How many times as long the fit says each position would need counting
  // for every detector within 2 mm nine times in ten.
  state.counters["counting_factor_2mm"] = r.counting_factor;
}
BENCHMARK(BM_Tune40Positions)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
