#pragma once
// Trajectory reconstruction: one smooth path fitted to all samples at once.

#include <vector>

#include "reconstruction/likelihood.h"

namespace rpt::reconstruction {

// Positions (and per-sample uncertainties) of the path fitted to every
// sample; `start` holds the per-sample estimates it starts from.
std::vector<PositionEstimate> FitTrajectory(const LikelihoodEstimator& estimator,
                                            const std::vector<SampleCounts>& samples,
                                            const std::vector<PositionEstimate>& start);

}  // namespace rpt::reconstruction
