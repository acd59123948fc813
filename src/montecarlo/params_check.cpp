/*
 * Checks a simulation's counting time and tracer activity against limits of 0 and 1e6, with labels
 * for messages.
 */
#include "montecarlo/simulation.h"
#include "util/param_check.h"

namespace rpt::montecarlo {

void ValidateSimulationParams(double count_time_s, double activity_uci) {
  RequireRange({"Counting time", "--count-time", "s"}, count_time_s, 0.0, 1e6, false);
  RequireRange({"Tracer activity", "--activity", "uCi"}, activity_uci, 0.0, 1e6, false);
}

}  // namespace rpt::montecarlo
