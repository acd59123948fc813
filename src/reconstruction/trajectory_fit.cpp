#include "reconstruction/trajectory_fit.h"

namespace rpt::reconstruction {

std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator&,
                                            const std::vector<SampleCounts>&,
                                            const std::vector<PositionEstimate>& start) {
  return start;
}

}  // namespace rpt::reconstruction
