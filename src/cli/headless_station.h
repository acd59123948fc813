#pragma once
// The station started without a display, from the panel description beside
// the `rpt` executable: for commands that go through the station's own
// routines and panel values (acquire, setup).

#include <cstdint>

#include "platform/headless.h"

namespace rpt::cli {

// Starts the station headless with the simulated detectors (seeded). The
// backend records what the station tells the operator. Throws rpt::Error
// when the panel description cannot be loaded.
platform::HeadlessBackend& StartHeadlessStation(const char* command, std::uint64_t seed = 1);

}  // namespace rpt::cli
