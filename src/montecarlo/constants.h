#pragma once
// Constants of the calibration model. pi is 3.14159 in every angle formula of
// the model (and 2 pi is 6.28318); the grid and the photon model keep the
// literal values so that files agree with earlier calibrations digit for digit.
// The vessel's shape is in util/vessel.h; its names are taken in here.

#include "util/vessel.h"

namespace rpt::montecarlo {

inline constexpr int kGridLevels = 60;
inline constexpr int kGridRings = 8;
inline constexpr int kGridSteps = 40;
inline constexpr int kGridPointCount = kGridLevels * kGridRings * kGridSteps;  // 19200
inline constexpr int kDetectorCount = 12;

inline constexpr double kPi = 3.14159;
inline constexpr double kTwoPi = 6.28318;
inline constexpr double kHalfPi = 1.570795;

using vessel::kConeHalfAngle;
using vessel::kConeHalfAngleF;
using vessel::kInnerBaseRadius;
using vessel::kOuterBaseRadius;

// Wall equations x^2 + y^2 - z^2 t^2 - (2 r0) z t - r0sq = 0, with twice the
// base radius and its square as the model writes them (the square rounded).
inline constexpr double kInnerTwoR0 = 0.115;
inline constexpr double kInnerR0Sq = 0.00331;
inline constexpr double kOuterTwoR0 = 0.117;
inline constexpr double kOuterR0Sq = 0.0034223;
inline constexpr double kWallCoefficient = 0.0297;  // per metre

inline constexpr double kCrystalRadius = 0.0254;
inline constexpr double kCrystalLength = 0.0508;
inline constexpr double kCrystalCoefficient = 3.0;  // per metre
inline constexpr int kHistoryCount = 1001;

inline constexpr double kGammaYield = 0.96;
inline constexpr double kBecquerelPerMicrocurie = 37000.0;
inline constexpr double kUniformSeed = 2.0;

}  // namespace rpt::montecarlo
