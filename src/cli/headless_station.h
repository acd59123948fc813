#pragma once
// The station started without a display, from the panel description beside
// the `rpt` executable: for commands that go through the station's own
// routines and panel values (acquire, setup).

#include <cstdint>
#include <memory>

#include "detectors/rate_model.h"
#include "platform/headless.h"

namespace rpt::cli {

// Starts the station headless with the simulated detectors (seeded). The
// backend records what the station tells the operator. Throws rpt::Error
// when the panel description cannot be loaded. `rates`, when given, is what
// the simulated detectors count (a rig file, a path).
platform::HeadlessBackend& StartHeadlessStation(
    const char* command, std::uint64_t seed = 1,
    std::shared_ptr<detectors::RateModel> rates = nullptr);

}  // namespace rpt::cli
