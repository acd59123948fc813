/*
 * Translates a likelihood request into the reconstruction layer's own request, runs it and moves
 * the coordinate path and result into the outcome.
 */
#include "app/likelihood_reconstruction.h"

#include "app/reconstruction_run.h"
#include "montecarlo/constants.h"
#include "platform/paths.h"

namespace app {

namespace rc = rpt::reconstruction;

std::shared_ptr<const rc::ResponseModel> CalibrationResponseModel(
    const rpt::CalibrationSetup& setup) {
  // The trajectory fit calls this ahead of its run with the same setup, so that the run finds the
  // model already built.
  return rc::ResponseModel::Cached(rc::DefaultResponseInputs(setup));
}

rc::LikelihoodOptions LikelihoodOptionsFor(double activity_uci) {
  rc::LikelihoodOptions options;
  // Zero or less leaves the scale free; 5 uCi, say, makes the fit absolute, with the activity
  // converted to becquerels below.
  options.absolute = activity_uci > 0;
  options.activity_bq = activity_uci * rpt::montecarlo::kBecquerelPerMicrocurie;
  return options;
}

LikelihoodOutcome RunLikelihoodReconstruction(const LikelihoodRequest& request) {
  rc::ReconstructionRequest r;
  r.model = CalibrationResponseModel(request.setup);
  r.input_path = platform::MapPath(request.count_path);
  r.sampling_time_s = request.sampling_time_s;
  r.likelihood = LikelihoodOptionsFor(request.activity_uci);
  r.likelihood.excluded = request.excluded;
  r.on_position = request.on_position;
  r.progress = request.progress;
  r.cancel = request.cancel;
  if (!request.setup_path.empty()) r.provenance.calibration.push_back(request.setup_path);
  const rc::MethodEntry& method =
      request.trajectory ? rc::kTrajectoryMethod : rc::kLikelihoodMethod;
  // r is moved from here, so every field must be set before this call.
  RunOutcome run = RunReconstruction(method, std::move(r));
  LikelihoodOutcome outcome;
  outcome.coordinate_path = std::move(run.coordinate_path);
  outcome.result = std::move(run.result);
  return outcome;
}

}  // namespace app
