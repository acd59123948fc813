#pragma once
// The velocity companion of a coordinate file, one description for its writer
// and its readers.
//
// File: "<coordinate file name>_Velocity.txt" beside the coordinate file, one
// record per coordinate record, in the same order:
//   header  kVelocityHeaderFormat with kVelocityHeaderWords:
//           "Time", "Sampling Time", "VX", "VY", "VZ", "SVX", "SVY", "SVZ", "Flag"
//   record  the time fields exactly as in the coordinate file
//           ("%2d %s %2d %s %2d %s %3d %8d %s %3d ": hour : minute : second :
//           millisecond, interval seconds : interval milliseconds), then
//           kVelocityValuesFormat: the velocity of the path at the record's
//           position time VX VY VZ in m/s (full rate, the derivative of the
//           position), their standard deviations SVX SVY SVZ in m/s, and the
//           flag of the uncertainty file: 0 for a fitted position, 1 for a
//           sample whose fit failed (its velocity and deviations are written
//           as 0 and carry no information).

#include <cstdio>
#include <string>
#include <vector>

namespace rpt::reconstruction {

inline constexpr const char* kVelocityHeaderFormat = "%10s%26s%14s%10s%10s%10s%10s%10s%6s\n\n";
inline constexpr int kVelocityHeaderWords = 10;  // "Sampling Time" is two
inline constexpr int kVelocityRecordFields = 17;
inline constexpr const char* kVelocityValuesFormat =
    "%+14.6f %+9.6f %+9.6f %9.6f %9.6f %9.6f %5d \n";

struct VelocityPoint {
  int hour = 0, minute = 0, second = 0, millisecond = 0;  // as the coordinate record
  double v[3] = {0, 0, 0};                                // m/s
  double sigma[3] = {0, 0, 0};                            // m/s
  bool failed = false;
  long line = 0;  // line of the file the record was read from
};

// "<name>_Velocity.txt" for "<name>.txt" (any other name gets the suffix).
std::string VelocityFileName(const std::string& coordinate_path);

// The header line (the caller writes it first).
void WriteVelocityHeader(std::FILE* f);
// The part of a record after the time fields.
void WriteVelocityValues(std::FILE* f, const double v[3], const double sigma[3], bool failed);

// Reads a velocity companion. Throws rpt::Error naming the file and line for
// a wrong header, a record with a field missing or extra, a value that is not
// a finite number, a negative standard deviation or a flag other than 0 or 1.
std::vector<VelocityPoint> ReadVelocityFile(const std::string& path);

}  // namespace rpt::reconstruction
