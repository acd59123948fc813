// `rpt tune`: the detector model tuned to a rig from counts taken with the
// tracer held at known positions (montecarlo/rig_tuning.h). Writes the setup
// with the tuned values and a gain column, and prints nominal -> tuned +-
// sigma, the deviance per degree of freedom before and after, and each
// detector's residual.

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>

#include "app/tuning_run.h"
#include "cli/commands.h"
#include "cli/interrupt_scope.h"
#include "cli/run_summary.h"
#include "montecarlo/known_positions.h"
#include "montecarlo/rig_tuning.h"
#include "util/atomic_file.h"
#include "util/error.h"
#include "util/param_check.h"
#include "util/provenance.h"
#include "util/setup_file.h"

namespace rpt::cli {

namespace {

namespace mc = rpt::montecarlo;

struct TuneOptions {
  std::string counts, positions, setup, output, marks;
  double activity = 0;
  // Gains, offsets and attenuation: what a rig gets wrong that spread
  // positions determine. The dead time only on request: at a tracer's usual
  // count rates it changes the counts by less than their noise.
  std::string fit = "gain,position,mu";
  std::string model = "documented";
  int histories = 20020;
  int threads = 0;
  std::string position_sigma = "auto";
  double position_need = 2.0;
};

// --position-sigma: "auto" (-1 for the engine: estimated from the counts) or
// millimetres from 0 (no prior) up.
double PositionSigma(const std::string& text) {
  if (text == "auto") return -1;
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !(v >= 0 && v <= 1000)) {
    throw rpt::Error("--position-sigma: \"" + text +
                     "\" is neither auto nor a number of millimetres from 0 to 1000");
  }
  return v;
}

void Tune(const TuneOptions& o) {
  const RunSummary summary("tune");
  rpt::RequireRange({"Activity", "--activity", "uCi"}, o.activity, 1e-6, 1e6, true);
  mc::TuningParams params;
  params.fit = mc::ParseTuningFit(o.fit);
  params.nominal = rpt::ReadSetupFile(o.setup);
  params.activity_uci = o.activity;
  params.model = mc::PhotonModelFromName(o.model).value_or(mc::PhotonModel::kDocumented);
  params.histories = o.histories;
  params.threads = o.threads;
  params.position_sigma_mm = PositionSigma(o.position_sigma);
  params.position_need_mm = o.position_need;
  rpt::Provenance provenance;
  provenance.kind = "tune";
  provenance.method = "poisson-likelihood";
  provenance.started = rpt::LocalTimeStamp();
  provenance.inputs = {o.counts, o.positions};
  if (!o.marks.empty()) provenance.inputs.push_back(o.marks);
  provenance.inputs.push_back(o.setup);

  // The tuned setup and its sidecar are replaced together or not at all;
  // opened first, so that an output that cannot be written is told
  // before the fit's time is spent.
  rpt::AtomicFile setup_file(o.output);
  rpt::AtomicFile sidecar(rpt::ProvenancePath(o.output));

  // Rows without times say where, not when: they need the marks.
  if (o.marks.empty() && app::PositionsNeedMarks(o.positions)) {
    throw rpt::Error(o.positions + ":1: rows " + mc::kMarkedPositionsHeader +
                     " need --marks, the tracking-test file saying when each position began");
  }
  const app::TuneInputs in = app::ReadTuneInputs(o.counts, o.positions, o.marks);
  const std::vector<mc::KnownPosition>& positions = in.positions;
  const std::vector<mc::TuningRecord>& records = in.records;
  std::fprintf(stderr, "%zu of %zu records at %zu known positions\n", records.size(),
               in.count_records, positions.size());

  const InterruptScope interrupt;
  params.cancel = &InterruptScope::Flag();
  params.progress = [](int step, double deviance) {
    std::fprintf(stderr, "step %d, deviance %.6g\n", step, deviance);
  };
  const mc::TuningResult result = mc::TuneRig(positions, records, params);
  char number[32];
  std::snprintf(number, sizeof number, "%.17g", o.activity);
  provenance.options = {{"activity-uci", number},
                        {"fit", o.fit},
                        {"model", o.model},
                        {"histories", std::to_string(o.histories)},
                        {"position-sigma", o.position_sigma}};
  if (result.position_sigma_estimated) {
    std::snprintf(number, sizeof number, "%.4g", result.position_sigma_mm);
    provenance.options.emplace_back("position-sigma-estimated-mm", number);
  }
  rpt::WriteSetupFile(setup_file, result.tuned);
  const std::string json = rpt::ProvenanceJson(provenance);
  std::fputs(json.c_str(), sidecar.get());
  rpt::CommitAll({&setup_file, &sidecar});
  std::printf("%s", mc::FormatTuningReport(result).c_str());
  std::fputs(mc::FormatTuningAdvice(result).c_str(), stderr);
  std::printf("tuned setup written to %s\n", o.output.c_str());
  const double dof = result.degrees_of_freedom > 0 ? result.degrees_of_freedom : 1;
  char fit[96];
  std::snprintf(fit, sizeof fit, ", deviance per degree of freedom %.4g -> %.4g",
                result.deviance_before / dof, result.deviance_after / dof);
  summary.Print(o.output + " written from " + std::to_string(records.size()) + " records at " +
                std::to_string(positions.size()) + " known positions" + fit);
}

}  // namespace

void AddTuneCommand(CLI::App& app) {
  auto o = std::make_shared<TuneOptions>();
  auto* cmd = app.add_subcommand(
      "tune",
      "Tune the detector model (gains, positions, dead time, attenuation) to counts taken with "
      "the tracer held at known positions; writes the setup with a gain column");
  cmd->add_option("--counts", o->counts, "count file of the run")->required();
  cmd->add_option("--positions", o->positions,
                  "known positions: rows start,end,x_m,y_m,z_m (times hh:mm:ss.mmm), or with "
                  "--marks rows x_m,y_m,z_m, one per mark")
      ->required();
  cmd->add_option("--marks", o->marks,
                  "tracking-test file of the run: position k stands from mark k to mark k + 1");
  cmd->add_option("--setup", o->setup, "nominal setup CSV")->required();
  cmd->add_option("--activity", o->activity, "tracer activity, microcurie (taken as known)")
      ->required();
  cmd->add_option("--output", o->output, "tuned setup CSV to write")->required();
  cmd->add_option("--fit", o->fit, "what to fit: any of gain,position,dead-time,mu")
      ->capture_default_str();
  cmd->add_option("--model", o->model, "photon model: documented or exact")
      ->check(CLI::IsMember({"documented", "exact"}))
      ->capture_default_str();
  cmd->add_option("--histories", o->histories,
                  "photon histories per known position and detector (the model's noise must "
                  "stay below the counts')")
      ->capture_default_str()
      ->check(CLI::Range(1, 10000000));
  cmd->add_option("--position-sigma", o->position_sigma,
                  "the drawing's tolerance on detector positions, mm per coordinate (a prior on "
                  "the offsets; 0 for none; auto: the offsets' spread estimated from the counts)")
      ->capture_default_str();
  cmd->add_option("--position-need", o->position_need,
                  "accuracy needed of every detector's position, mm (3-D, nine times in ten); when "
                  "the fit falls short, a line on stderr says how much longer to count (0: none)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1000.0));
  cmd->add_option("--threads", o->threads, "worker threads (default: one per core)")
      ->check(CLI::NonNegativeNumber);
  cmd->callback([o] { Tune(*o); });
}

}  // namespace rpt::cli
