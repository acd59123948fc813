#pragma once
// Tuning the detector model to a real rig from counts taken with the tracer
// held at known positions.
//
// A real detector counts more or less than the model (crystal, high voltage,
// discriminator), sits a few millimetres from where the drawing puts it, and
// the contents' attenuation and the dead time are known roughly. This fit
// finds, by Poisson maximum likelihood of every record, per-detector gains
// (efficiency x gain, relative to the activity given, which is taken as
// known), per-detector position offsets, one dead time and one attenuation
// coefficient shared by all detectors.
//
// The expected count of record i and detector d is
//   mu = T_i r / (tau r + 1),  r = 0.96 A cf E_d(p_i) g_d
// with E_d the photon model's efficiency for the detector at its nominal
// position plus its offset, estimated with `histories` histories per
// position. Common random numbers: position k always draws the same stretch
// of both generators (k x histories draws from the calibration's starting
// states), whatever the parameters, so the objective is a smooth function of
// them and finite differences see the model, not its noise.
//
// The minimiser is Eigen's Levenberg-Marquardt on the deviance residuals
// (sum of squares = Poisson deviance), plus the offsets over the prior's
// width (a maximum a posteriori fit). The width is the drawing's tolerance
// when one is given; by default it is the offsets' spread that makes the
// counts most probable (type-II maximum likelihood, from a first fit with a
// wide prior), then the fit is made again with it. The counts tell a
// detector's offset along its own axis from its gain only by how the
// distance varies between positions (correlation 0.75-0.95 with 40
// positions of a few seconds), so without a prior of the right width that
// offset and the gain carry the counts' noise several times over; the other
// two are told better, but 40 positions of 4 s alone leave them 1.5-1.8 mm
// uncertain too, and the prior halves that. Standard deviations come from the
// inverse Fisher information at the optimum, scaled up by the deviance per
// degree of freedom when it exceeds 1 (a model that does not fit every count
// to its Poisson noise is less certain than the counts alone say).

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "montecarlo/photon_model.h"
#include "util/setup_file.h"

namespace rpt::montecarlo {

struct KnownPosition {
  double x = 0, y = 0, z = 0;  // metres
};

// One count record held at a known position.
struct TuningRecord {
  int position = 0;  // index into the known positions
  double duration_s = 0;
  std::array<double, 12> counts{};
};

// What is fitted. By default what a rig gets wrong and spread positions
// determine; the dead time changes the counts at a tracer's usual rates by
// less than their noise and is fitted only on request.
struct TuningFit {
  bool gain = true;
  bool position = true;
  bool dead_time = false;
  bool mu = true;
};

// "gain,position,dead-time,mu" (any subset, any order). Throws rpt::Error
// naming the unknown word.
TuningFit ParseTuningFit(const std::string& list);

struct TuningParams {
  CalibrationSetup nominal{};
  double activity_uci = 0;
  PhotonModel model = PhotonModel::kDocumented;
  int histories = 20020;
  TuningFit fit;
  // The drawing's tolerance on detector positions (mm, per coordinate): a
  // Gaussian prior on the offsets, so that an offset the counts hardly tell
  // from the gain (the radial one, with few or short positions) stays near
  // the drawing rather than wandering with the Poisson noise. 0: none, pure
  // maximum likelihood. Below 0: estimated from the counts (the spread of the
  // offsets that makes them most probable, see TuningResult). Whether a
  // parameter is determined at all is judged on the counts alone.
  double position_sigma_mm = -1;
  // The accuracy the operator needs of every detector's position (mm, 3-D):
  // when the fit's own covariance leaves more than a 10 % chance that some
  // detector lies beyond it, TuningResult::counting_factor says how much
  // longer each position would have to be counted. 0: no advice.
  double position_need_mm = 2.0;
  int threads = 0;
  const std::atomic<bool>* cancel = nullptr;  // set -> rpt::Cancelled
  // Called on the calling thread after each step: the step and the deviance.
  std::function<void(int step, double deviance)> progress;
};

struct TunedParameter {
  std::string name;  // "gain 3", "x 3 (cm)", "dead time (s)", "mu (1/m)"
  double nominal = 0, tuned = 0, sigma = 0;
};

struct TuningResult {
  CalibrationSetup tuned{};
  std::vector<TunedParameter> parameters;
  // correlation[i][j] between parameters i and j
  std::vector<std::vector<double>> correlation;
  double deviance_before = 0, deviance_after = 0;
  int degrees_of_freedom = 0;
  // Counts (record x detector) left out: with the documented model, those of
  // positions within 5 mm of a detector's near-axis cylinder, where the
  // model's efficiency steps.
  int counts_left_out = 0;
  // Per detector: (measured - model) / model over all records, before and after.
  std::array<double, 12> residual_before{}, residual_after{};
  // Per detector and known position: measured and model counts (summed over
  // the position's records), after the fit, for a parity picture.
  std::vector<std::array<double, 12>> measured, model;
  int steps = 0;
  // The width of the offsets' prior the fit ended with (mm per coordinate, 0
  // for none) and whether it was estimated from the counts.
  double position_sigma_mm = 0;
  bool position_sigma_estimated = false;
  // With positions fitted: each detector's 3-D standard deviation of
  // position (mm), with the prior and from the counts alone; the mean
  // counting time per known position. With an accuracy needed: each
  // detector's probability of lying beyond it, the chance that some detector
  // does, and how many times as long every position would have to be counted
  // for that chance to fall to 10 % (1: it is already; infinity: not within
  // a thousand times; 0: no advice asked or positions not fitted).
  std::array<double, 12> position_sigma_3d_mm{}, position_sigma_counts_mm{};
  double mean_position_s = 0;
  int histories = 0;  // the model's, as fitted
  double position_need_mm = 0;
  std::array<double, 12> position_beyond_need{};
  double position_miss_chance = 0;
  double counting_factor = 0;
};

// Throws rpt::Error when the positions cannot determine a parameter (fewer
// positions than needed, all in one plane, a position without records) or
// when the fit leaves a parameter undetermined (its standard deviation
// beyond any use), naming it; rpt::Cancelled when cancelled.
TuningResult TuneRig(const std::vector<KnownPosition>& positions,
                     const std::vector<TuningRecord>& records, const TuningParams& params);

// The tuned setup's table as text, one line per parameter:
// "gain 3      1 -> 0.9123 +- 0.0041", then deviance per degree of freedom
// and per-detector residuals, then the strong correlations (|r| >= 0.5).
std::string FormatTuningReport(const TuningResult& result);

// An operator's advice when the fit places some detector less well than the
// accuracy needed: which detectors, how much longer to count, or where to add
// positions. Empty when the need is met or no advice was asked.
std::string FormatTuningAdvice(const TuningResult& result);

}  // namespace rpt::montecarlo
