// The likelihood reconstruction in batch: the response model from the
// calibration files of the working directory ("GCoordinate.txt" and
// "MCSimSen01.txt".."MCSimSen12.txt", as `rpt simulate` leaves them) and the
// setup's detector positions and dead times; a count file in, a coordinate
// file and its companion uncertainty file out.

#include <cstdio>
#include <filesystem>

#include "cli/likelihood_options.h"
#include "montecarlo/constants.h"
#include "platform/dated_path.h"
#include "platform/paths.h"
#include "reconstruction/likelihood_run.h"
#include "reconstruction/reconstruct.h"
#include "util/error.h"
#include "util/setup_file.h"
#include "util/workspace.h"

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
}

void RunLikelihoodReconstruct(const LikelihoodCliOptions& o) {
  if (o.input.empty()) throw Error("reconstruct: --method likelihood needs --input COUNTFILE");
  if (o.setup.empty())
    throw Error(
        "reconstruct: --method likelihood needs --setup FILE (detector positions and "
        "dead times of the calibration)");
  if (!(o.activity_uci >= 0) || !std::isfinite(o.activity_uci))
    throw Error("reconstruct: --activity must be a number of microcurie above 0");
  if (!(o.sampling_time >= 0) || !std::isfinite(o.sampling_time))
    throw Error("reconstruct: --sampling-time must be a number of seconds above 0");
  const rpt::CalibrationSetup setup = rpt::ReadSetupFile(o.setup);
  std::array<std::array<double, 3>, 12> det;
  std::array<double, 12> dead;
  for (int d = 0; d < 12; ++d) {
    det[d] = {setup[d].x_cm / 100.0, setup[d].y_cm / 100.0, setup[d].z_cm / 100.0};
    dead[d] = setup[d].dead_time_s;
  }
  const auto model = rc::ResponseModel::Cached(rc::DefaultResponseInputs(det, dead));
  rc::LikelihoodJob job;
  job.count_path = platform::MapPath(o.input);
  job.sampling_time_s = o.sampling_time;
  job.options.absolute = o.activity_uci > 0;
  job.options.activity_bq = o.activity_uci * montecarlo::kBecquerelPerMicrocurie;
  job.trajectory = o.trajectory;
  // Named after the start; never the file of a run started in the same second.
  const std::string folder = rpt::workspace::DriveFolder(rpt::workspace::Folder::kCoordinates);
  platform::DatedReservation coordinates(folder, folder.size());
  job.coordinate_path = coordinates.path();
  const rc::LikelihoodRunResult r = rc::ReconstructLikelihood(*model, job);
  coordinates.Keep();
  if (r.failed > 0) {
    std::fprintf(stderr,
                 "rpt: %ld of %ld records had no usable likelihood and kept the previous "
                 "position (flagged in %s)\n",
                 r.failed, r.records, r.uncertainty_path.c_str());
  }
  if (o.trajectory && r.trajectory_q > 0)
    std::fprintf(stderr, "rpt: trajectory smoothness chosen from the data: q = %g m^2/s^3\n",
                 r.trajectory_q);
  std::printf("%s\n", job.coordinate_path.c_str());
}

}  // namespace rpt::cli
