#include "reconstruction/carpt.h"
#include "reconstruction/relative_counts.h"
#include "util/param_check.h"

namespace rpt::reconstruction {

void ValidateThreshold(double threshold) {
  RequireRange({"Count threshold", "--threshold", ""}, threshold, 0.0, 1e12, true);
}

void ValidateCarptWeights(double weight_exponent, double weight_factor) {
  // Distances are metres (0.01 to 1): beyond these the weights leave the
  // range of a double.
  RequireRange({"Weight exponent n", "--weight-exponent", ""}, weight_exponent, -10.0, 10.0, true);
  RequireRange({"Weight factor k", "--weight-factor", ""}, weight_factor, 0.0, 1e6, false);
}

}  // namespace rpt::reconstruction
