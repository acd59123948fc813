#pragma once
// The one way the station and the batch tool run a reconstruction method:
// the coordinate file is named after the start in the coordinates folder,
// the method writes it and its companions, and the outcome says what was
// written and how the fits ended.

#include <string>

#include "reconstruction/method.h"

namespace app {

struct RunOutcome {
  std::string coordinate_path;
  rpt::reconstruction::ReconstructionOutcome result;
};

// request.coordinate_path is set here. Nothing is left behind when it
// throws rpt::Error.
RunOutcome RunReconstruction(const rpt::reconstruction::MethodEntry& method,
                             rpt::reconstruction::ReconstructionRequest request);

// The method a value of the panel's method ring (and the acquisition
// panel's switch) stands for: 0 CARPT, 1 map search, 2 likelihood; null for
// any other value.
const rpt::reconstruction::MethodEntry* MethodOfPanelValue(int value);

// "; per-sample fits: 6 converged (at most 5 iterations)" for a summary
// line, empty for a method without fits.
std::string FitsForSummary(const rpt::reconstruction::ReconstructionOutcome& r);

}  // namespace app
