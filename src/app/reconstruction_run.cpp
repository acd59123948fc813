#include "app/reconstruction_run.h"

#include <cstdio>

#include "montecarlo/grid.h"
#include "montecarlo/response.h"
#include "platform/dated_path.h"
#include "util/workspace.h"

namespace app {

namespace rc = rpt::reconstruction;

namespace {

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// What every caller's run says about itself; a caller's own options
// (the batch tool's flags) come first.
void CompleteProvenance(const rc::MethodEntry& method, rc::ReconstructionRequest* r) {
  rpt::Provenance& p = r->provenance;
  p.kind = "reconstruction";
  p.method = std::string(method.name);
  p.started = rpt::LocalTimeStamp();
  p.inputs = {r->input_path};
  // The caller may have named calibration files (a setup file) already.
  if (method.input == rc::MethodInput::kCounts) {
    p.options.emplace_back("known-activity", r->likelihood.absolute ? "yes" : "no");
    if (r->likelihood.absolute)
      p.options.emplace_back("activity-bq", Number(r->likelihood.activity_bq));
    p.options.emplace_back("sampling-time-s", r->sampling_time_s > 0 ? Number(r->sampling_time_s)
                                                                     : "from the time stamps");
    p.calibration.insert(p.calibration.begin(), rpt::montecarlo::kGridFileName);
    for (int d = 1; d <= 12; ++d)
      p.calibration.insert(p.calibration.begin() + d, rpt::montecarlo::SimCountFileName(d));
  } else if (&method == &rc::kMapMethod) {
    p.calibration.insert(p.calibration.begin(), r->map_path);
  }
}

}  // namespace

RunOutcome RunReconstruction(const rc::MethodEntry& method, rc::ReconstructionRequest request) {
  CompleteProvenance(method, &request);
  // Named after the start; never the file of a run started in the same second.
  const std::string folder = rpt::workspace::DriveFolder(rpt::workspace::Folder::kCoordinates);
  platform::DatedReservation coordinates(folder, folder.size());
  request.coordinate_path = coordinates.path();
  RunOutcome outcome;
  outcome.result = method.run(request);
  coordinates.Keep();
  outcome.coordinate_path = request.coordinate_path;
  return outcome;
}

const rc::MethodEntry* MethodOfPanelValue(int value) {
  // The ring's item values, fixed by the panel description.
  switch (value) {
    case 0:
      return &rc::kCarptMethod;
    case 1:
      return &rc::kMapMethod;
    case 2:
      return &rc::kLikelihoodMethod;
    default:
      return nullptr;
  }
}

std::string FitsForSummary(const rc::ReconstructionOutcome& r) {
  return r.fits.empty() ? std::string() : "; " + r.fits;
}

}  // namespace app
