#include "app/reconstruction_run.h"

#include "platform/dated_path.h"
#include "util/workspace.h"

namespace app {

namespace rc = rpt::reconstruction;

RunOutcome RunReconstruction(const rc::MethodEntry& method, rc::ReconstructionRequest request) {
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
