// The likelihood reconstruction in batch: the response model from the
// calibration files of the working directory ("GCoordinate.txt" and
// "MCSimSen01.txt".."MCSimSen12.txt", as `rpt simulate` leaves them) and the
// setup's detector positions and dead times; a count file in, a coordinate
// file and its companion uncertainty file out.

#include <cmath>
#include <cstdio>

#include "app/likelihood_reconstruction.h"
#include "cli/interrupt_scope.h"
#include "cli/likelihood_options.h"
#include "cli/run_summary.h"
#include "reconstruction/likelihood_run.h"
#include "util/error.h"
#include "util/param_check.h"
#include "util/setup_file.h"

namespace rpt::cli {

namespace rc = rpt::reconstruction;

void AddLikelihoodOptions(CLI::App* cmd, LikelihoodCliOptions* o) {
  cmd->add_option("--input", o->input, "likelihood: count file (as `rpt acquire` writes it)");
  cmd->add_option("--activity", o->activity_uci,
                  "likelihood: tracer activity in microcurie (counts taken as absolute); "
                  "without it the activity is left free");
  cmd->add_option("--sampling-time", o->sampling_time,
                  "likelihood: counting time of every record in seconds (default: from the "
                  "records' time stamps)");
  cmd->add_flag("--trajectory", o->trajectory,
                "likelihood: fit one smooth path to all samples instead of each sample alone");
  cmd->add_option("--exclude-detectors", o->exclude_detectors,
                  "likelihood: detectors (1-12) left out of the likelihood, e.g. 5,9")
      ->delimiter(',');
}

void RunLikelihoodReconstruct(const LikelihoodCliOptions& o) {
  if (o.input.empty()) throw Error("reconstruct: --method likelihood needs --input COUNTFILE");
  if (o.setup.empty())
    throw Error(
        "reconstruct: --method likelihood needs --setup FILE (detector positions and "
        "dead times of the calibration)");
  // 0 (the default) leaves the activity free and takes the counting time
  // from the time stamps; the upper limits are those of `simulate` and
  // `acquire`.
  RequireRange({"Tracer activity", "--activity", "uCi"}, o.activity_uci, 0.0, 1e6, true);
  RequireRange({"Sampling time", "--sampling-time", "s"}, o.sampling_time, 0.0, 3600.0, true);
  for (const int d : o.exclude_detectors) {
    if (d < 1 || d > 12)
      throw Error("reconstruct: --exclude-detectors takes detector numbers 1 to 12, not " +
                  std::to_string(d));
  }
  const RunSummary summary("reconstruct");
  summary.Progress(std::string("reconstructing ") + o.input +
                   (o.trajectory ? " (one path through all samples)" : "") + "...");
  app::LikelihoodRequest request;
  request.setup_path = o.setup;
  request.setup = rpt::ReadSetupFile(o.setup);
  request.count_path = o.input;
  request.activity_uci = o.activity_uci;
  request.sampling_time_s = o.sampling_time;
  request.trajectory = o.trajectory;
  for (const int d : o.exclude_detectors) request.excluded[d - 1] = true;
  // Percent done on stderr every 5 %; Ctrl-C stops the run and writes nothing.
  request.progress = [&summary, last = -1](double fraction) mutable {
    const int percent = static_cast<int>(fraction * 100);
    if (percent < last + 5 && !(percent == 100 && last < 100)) return;
    last = percent;
    summary.Progress(std::to_string(percent) + "%");
  };
  const InterruptScope interrupt;
  request.cancel = &InterruptScope::Flag();
  const app::LikelihoodOutcome outcome = app::RunLikelihoodReconstruction(request);
  const rc::ReconstructionOutcome& r = outcome.result;
  if (r.kept_previous > 0) {
    std::fprintf(stderr,
                 "rpt: %ld of %ld records had no usable likelihood and kept the previous "
                 "position (flagged in %s)\n",
                 r.kept_previous, r.records, r.companions.at(0).c_str());
  }
  if (!r.details.empty()) std::fprintf(stderr, "rpt: %s\n", r.details.c_str());
  std::fprintf(stderr, "rpt: %s\n", r.fits.c_str());
  std::printf("%s\n", outcome.coordinate_path.c_str());
  summary.Print(std::to_string(r.records) + " positions written", r.kept_previous + r.flagged);
}

}  // namespace rpt::cli
