#pragma once
// The conical vessel, in the vessel frame (metres, z up the axis from the
// base, where the inner wall's radius is kInnerBaseRadius). Every program part
// that needs the vessel's shape takes it from here: the photon model, the
// response model, the figures and the simulated detectors.

#include <cmath>

namespace rpt::vessel {

// Half-angle of both wall cones: 19 degrees with pi taken as 3.14159. The
// calibration grid uses its single-precision value, everything else the double.
inline constexpr double kConeHalfAngle = 0.33161227777777774;
inline constexpr float kConeHalfAngleF = 0.33161227777777774f;

// Radii of the inner and outer wall at z = 0 (the wall is 1 mm thick radially).
inline constexpr double kInnerBaseRadius = 0.0575;
inline constexpr double kOuterBaseRadius = 0.0585;

// Growth of the wall radius per metre of height: tan(kConeHalfAngle).
inline double WallSlope() { return std::tan(kConeHalfAngle); }

// Radius of the inner wall at height z (the outermost calibration ring lies on it).
inline double WallRadius(double z) { return z * WallSlope() + kInnerBaseRadius; }

// Radius of the outer wall at height z.
inline double OuterWallRadius(double z) { return z * WallSlope() + kOuterBaseRadius; }

}  // namespace rpt::vessel
