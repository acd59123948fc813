#pragma once
// The detector response: efficiency -> counts through the crystal factor and
// the non-paralysable dead-time law, the simulated-count file of one
// detector, and the expected count rate used by the simulated detectors.

#include <cstdint>
#include <string>

namespace rpt::montecarlo {

struct DetectorGeometry {
  double xd = 0, yd = 0, zd = 0;  // centre of the crystal's front face, metres
};

// 1 - 0.8698 exp(-0.4807 V/S) for the 2.54 cm x 5.08 cm crystal, in single
// precision: 0.52762443.
float CrystalFactor();

// Counts in time T (s) for activity A (Bq), dead time (s) and efficiency E:
// (T 0.96 A cf E) / (deadTime 0.96 A cf E + 1), products left to right.
double CountsOf(double countTime, double activityBq, double deadTime, double efficiency);

// Count rate (per second) the detector registers with the tracer at (x, y, z)
// (metres): true rate 0.96 A cf E through the same dead-time law as the
// calibration, E estimated with `histories` photon histories from fresh
// generators (uniform state 2.0, library state 1), so the result is a pure,
// deterministic function of its arguments and safe to call from any thread.
// `estimates` 1001-history estimates are averaged (the first continues the
// generators of the one before): one is the calibration's own estimator at
// that position, about 0.3 ms per call. Returns 0 for a detector on the
// vessel axis, where the response is undefined. `gain` multiplies the
// efficiency (a detector that counts more or less than the model).
double ExpectedCountRate(const DetectorGeometry& detector, double activityBq, double x, double y,
                         double z, double deadTime = 0.0, double mu = 0.0, int estimates = 1,
                         double gain = 1.0);

// Simulated-count file "MCSimSenNN.txt": header "%8s%13s%13s%25s%13s\n\n"
// (X Y Z Efficiency Counts), records "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n".
std::string SimCountFileName(int detector);  // "MCSimSen01.txt" .. "MCSimSen12.txt"
inline constexpr const char* kSimCountHeaderFormat = "%8s%13s%13s%25s%13s\n\n";
inline constexpr const char* kSimCountRecordFormat = "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n";

}  // namespace rpt::montecarlo
