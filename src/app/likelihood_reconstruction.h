#pragma once
// The likelihood reconstruction as the station and the batch tool both run
// it: the response model from the calibration files in the working directory
// ("GCoordinate.txt", "MCSimSen01.txt".."MCSimSen12.txt") and the setup's
// detector positions and dead times; a count file in, a coordinate file named
// after the start in the coordinates folder and its "_Uncertainty.txt"
// companion out. One code path, so both write the same bytes.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "reconstruction/likelihood_run.h"
#include "reconstruction/method.h"
#include "reconstruction/response_model.h"
#include "util/setup_file.h"

namespace app {

// The calibration's response model for this setup, built once and kept while
// the files and the setup are unchanged. Throws rpt::Error naming the file.
std::shared_ptr<const rpt::reconstruction::ResponseModel> CalibrationResponseModel(
    const rpt::CalibrationSetup& setup);

// Known activity (absolute counts) when activity_uci > 0, free scale otherwise.
rpt::reconstruction::LikelihoodOptions LikelihoodOptionsFor(double activity_uci);

struct LikelihoodRequest {
  rpt::CalibrationSetup setup{};
  std::string count_path;      // as given (mapped to this machine's paths here)
  double activity_uci = 0;     // 0: free scale
  double sampling_time_s = 0;  // 0: from the records' time stamps
  bool trajectory = false;
  std::array<bool, 12> excluded{};  // detectors the operator leaves out (0-based)
  std::function<void(double x, double y, double z)> on_position;
  std::string setup_path;  // the setup's file, for the provenance (empty: the panel's table)
  // The share done (0 to 1) and the flag that cancels the run (see
  // ReconstructionRequest); both optional.
  std::function<void(double fraction)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct LikelihoodOutcome {
  std::string coordinate_path;
  rpt::reconstruction::ReconstructionOutcome result;
};

// Writes both files through app::RunReconstruction (nothing is left behind
// when it throws rpt::Error).
LikelihoodOutcome RunLikelihoodReconstruction(const LikelihoodRequest& request);

}  // namespace app
