#include "app/likelihood_reconstruction.h"

#include "montecarlo/constants.h"
#include "platform/dated_path.h"
#include "platform/paths.h"
#include "util/workspace.h"

namespace app {

namespace rc = rpt::reconstruction;

std::shared_ptr<const rc::ResponseModel> CalibrationResponseModel(
    const rpt::CalibrationSetup& setup) {
  return rc::ResponseModel::Cached(rc::DefaultResponseInputs(setup));
}

rc::LikelihoodOptions LikelihoodOptionsFor(double activity_uci) {
  rc::LikelihoodOptions options;
  options.absolute = activity_uci > 0;
  options.activity_bq = activity_uci * rpt::montecarlo::kBecquerelPerMicrocurie;
  return options;
}

LikelihoodOutcome RunLikelihoodReconstruction(const LikelihoodRequest& request) {
  const auto model = CalibrationResponseModel(request.setup);
  rc::LikelihoodJob job;
  job.count_path = platform::MapPath(request.count_path);
  job.sampling_time_s = request.sampling_time_s;
  job.options = LikelihoodOptionsFor(request.activity_uci);
  job.trajectory = request.trajectory;
  job.on_position = request.on_position;
  // Named after the start; never the file of a run started in the same second.
  const std::string folder = rpt::workspace::DriveFolder(rpt::workspace::Folder::kCoordinates);
  platform::DatedReservation coordinates(folder, folder.size());
  job.coordinate_path = coordinates.path();
  LikelihoodOutcome outcome;
  outcome.run = rc::ReconstructLikelihood(*model, job);
  coordinates.Keep();
  outcome.coordinate_path = job.coordinate_path;
  return outcome;
}

}  // namespace app
