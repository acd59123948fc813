#pragma once
// The calibration setup: the calibration panel's detector and response
// tables as one CSV file, header
//   detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2
// and twelve rows, detectors 1 to 12 in order. Positions in centimetres (the
// detector table's columns 5-7), dead time in seconds and the contents'
// attenuation coefficient per metre (response table columns 2-3), ea0..ea2
// the detector table's columns 2-4 (used by the least-squares reconstruction).
// A tenth column `gain` may follow (header kSetupHeaderWithGain): each
// detector's efficiency relative to the model (crystal, discriminator, high
// voltage differ between real detectors), as tuning from known positions
// finds it; a file without it means gain 1 everywhere.
// Both the calibration and the reconstruction read it through this one reader.

#include <array>
#include <string>

namespace rpt {

inline constexpr const char* kSetupHeader =
    "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2";

inline constexpr const char* kSetupHeaderWithGain =
    "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2,gain";

struct DetectorSetup {
  double x_cm = 0, y_cm = 0, z_cm = 0;
  double dead_time_s = 0, mu_per_m = 0;
  double ea0 = 0, ea1 = 0, ea2 = 0;
  double gain = 1;  // the model's efficiency is multiplied by it
};

using CalibrationSetup = std::array<DetectorSetup, 12>;

// True when some detector's gain differs from 1.
bool HasGain(const CalibrationSetup& setup);

// Throws rpt::Error naming the file and line for a missing file, a wrong
// header, a row that does not parse, a detector out of order or a missing row.
CalibrationSetup ReadSetupFile(const std::string& path);
// Numbers are written in their shortest exact form, so a saved setup loads
// back to the same values. The gain column is written only when some gain
// differs from 1, so a setup with every gain 1 is the nine-column file.
void WriteSetupFile(const std::string& path, const CalibrationSetup& setup);
// The same text into `file`, not committed: for a setup committed with files
// beside it (CommitAll).
class AtomicFile;
void WriteSetupFile(AtomicFile& file, const CalibrationSetup& setup);

}  // namespace rpt
