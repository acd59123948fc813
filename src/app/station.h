#pragma once
// Start-up of the station: load the three panels, show the acquisition panel,
// bind the detector link and the two 3-D graphs, run the event loop.

#include <cstdint>
#include <functional>
#include <memory>

#include "detectors/rate_model.h"
#include "util/setup_file.h"

namespace detectors {
class SimulatedNetwork;
}  // namespace detectors

namespace app {

// Registers the components the panels contain: the 3-D point graph and, as
// the detector link, the simulated detector network (seeded for repeatable
// runs). Returns the network so that callers (tests, the CLI) can inspect it
// or inject faults. Call before RunStation/StartStation. `rates`, when
// given, replaces the default response (a rig that differs from its setup).
std::shared_ptr<detectors::SimulatedNetwork> InstallDefaultComponents(
    std::uint64_t seed = 1, std::shared_ptr<detectors::RateModel> rates = nullptr);

// The rate model of the simulated detectors: the calibrated detector
// response along the tracer's closed path.
std::shared_ptr<detectors::RateModel> SimulatedResponse();
// The detectors of a rig as its file says (positions, dead time, attenuation,
// gain), with the default activity, along `path` (clock seconds -> metres),
// each rate the documented model's efficiency from `histories` histories
// drawn independently for every detector and position
// (montecarlo::IndependentEfficiency) x gain, through the dead-time law, and
// computed once per detector and position. A rig stands in for real
// detectors, whose counts carry no model error: with enough histories its
// rates are the model's true mean to well below the counts' noise.
inline constexpr int kRigHistories = 1001 * 400;
std::shared_ptr<detectors::RateModel> SimulatedResponse(const rpt::CalibrationSetup& rig,
                                                        std::function<detectors::Vec3(double)> path,
                                                        int histories = kRigHistories);

// Steps 1 to 5 of start-up: returns 0, or -1 when the panel description is
// missing or damaged, after one line on stderr saying why; nothing is shown then.
int StartStation();

class SettingsStore;

// The whole of main: callbacks registered, StartStation, the settings the
// operator typed in earlier runs applied from settings (none when null) and
// kept there as they change, the event loop; returns 0 when the loop ends, -1
// when start-up failed.
int RunStation(SettingsStore* settings = nullptr);

}  // namespace app
