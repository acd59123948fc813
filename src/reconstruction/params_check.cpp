#include "reconstruction/carpt.h"
#include "reconstruction/relative_counts.h"
#include "util/param_check.h"

namespace rpt::reconstruction {

void ValidateThreshold(double threshold) {
  RequireRange({"Count threshold", "--threshold", ""}, threshold, 0.0, 1e12, true);
}

void ValidateCarptWeights(double weight_exponent, double weight_factor) {
  RequireFinite({"Weight exponent n", "--weight-exponent", ""}, weight_exponent);
  RequireNonZero({"Weight factor k", "--weight-factor", ""}, weight_factor);
}

}  // namespace rpt::reconstruction
