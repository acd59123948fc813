/*
 * Passes each pair of limits to RequireOrdered, lower one first, with its label, command-line flag
 * and unit.
 */
#include "analysis/analysis_run.h"
#include "util/param_check.h"

namespace rpt::analysis {

void ValidateAnalysisParams(const AnalysisParams& p) {
  RequireOrdered({"Lowest velocity", "--vel-min", "m/s"}, p.vel_min,
                 {"Highest velocity", "--vel-max", "m/s"}, p.vel_max);
  RequireOrdered({"Y-Z slab: x from", "--x-min", "m"}, p.x_min, {"Y-Z slab: x to", "--x-max", "m"},
                 p.x_max);
  RequireOrdered({"X-Z slab: y from", "--y-min", "m"}, p.y_min, {"X-Z slab: y to", "--y-max", "m"},
                 p.y_max);
  RequireOrdered({"X-Y layer: z from", "--z-min", "m"}, p.z_min,
                 {"X-Y layer: z to", "--z-max", "m"}, p.z_max);
  // With a negative minimum even empty cells would pass the "count is greater" test; the top is
  // the largest 32-bit int.
  RequireRange({"Minimum occurrences", "--min-count", ""}, p.min_count, 0.0, 2147483647.0, true);
}

}  // namespace rpt::analysis
