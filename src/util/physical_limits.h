#pragma once
// What a number read from a file can physically be. A value outside these
// limits is a broken file, reported as "<file>:<line>: <field> ..." before
// anything is replaced. (What the program's own rules handle - counts of 1 or
// less raised to 1.0, map records whose counts sum to 0, time steps of 0 s or
// less in the analysis - is left to those rules.)

#include <cstdint>
#include <limits>

namespace rpt {

// A detector's counter holds a signed 32-bit number per sample.
inline constexpr double kMinCount = static_cast<double>(std::numeric_limits<std::int32_t>::min());
inline constexpr double kMaxCount = static_cast<double>(std::numeric_limits<std::int32_t>::max());
// Any finite non-negative value: simulated counts, relative counts.
inline constexpr double kNoUpperLimit = std::numeric_limits<double>::max();
// Positions, in metres: the vessel is well under a metre across; a kilometre
// either way is far beyond any setup, yet keeps every later sum finite.
inline constexpr double kMaxCoordinateM = 1000.0;
// Detector positions of a setup, in centimetres from the vessel axis and
// base: detectors sit beside the vessel, never 10 m from it; farther ones
// make the simulated efficiencies underflow to nothing.
inline constexpr double kMaxDetectorPositionCm = 1000.0;

}  // namespace rpt
