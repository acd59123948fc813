#pragma once
// The calibration setup: the calibration panel's detector and response
// tables as one CSV file, header
//   detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2
// and twelve rows, detectors 1 to 12 in order. Positions in centimetres (the
// detector table's columns 5-7), dead time in seconds and the contents'
// attenuation coefficient per metre (response table columns 2-3), ea0..ea2
// the detector table's columns 2-4 (used by the least-squares reconstruction).
// Both the calibration and the reconstruction read it through this one reader.

#include <array>
#include <string>

namespace rpt {

inline constexpr const char* kSetupHeader =
    "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2";

struct DetectorSetup {
  double x_cm = 0, y_cm = 0, z_cm = 0;
  double dead_time_s = 0, mu_per_m = 0;
  double ea0 = 0, ea1 = 0, ea2 = 0;
};

using CalibrationSetup = std::array<DetectorSetup, 12>;

// Throws rpt::Error naming the file and line for a missing file, a wrong
// header, a row that does not parse, a detector out of order or a missing row.
CalibrationSetup ReadSetupFile(const std::string& path);
// Numbers are written in their shortest exact form, so a saved setup loads
// back to the same values.
void WriteSetupFile(const std::string& path, const CalibrationSetup& setup);

}  // namespace rpt
