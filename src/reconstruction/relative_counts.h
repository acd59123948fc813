#pragma once
// Relative counts: each detector's count divided by the sum of the twelve
// counts of the same sample (measured) or calibration position (simulated),
// so that the tracer's activity and the sampling time cancel out.

#include <string>

namespace rpt::reconstruction {

inline constexpr int kDetectors = 12;

// Fixed names of the program's working files (working directory).
inline constexpr const char* kRealRelativeCountsFile = "RealRelativeCounts.txt";
inline constexpr const char* kSimRelativeCountsFile = "SimRelativeCounts.txt";

struct RealRelativeCountsResult {
  long records = 0;   // samples read from the count file
  long accepted = 0;  // written (sum of the counts above the threshold)
  long dropped = 0;   // sum at or below the threshold
};

// Converts a count file (time stamp and twelve raw counts per sample) into the
// measured relative-count file. A count of 1 or less is raised to 1.0, so no
// relative count is zero; a sample is kept only when its sum is strictly above
// `threshold`; every kept sample carries the time since the previous kept one
// (seconds modulo one minute and milliseconds; 0 and 0 for the first).
// The input is read completely before the output is touched; the output is
// written to a temporary name and replaces `out_path` only when complete.
// Throws rpt::Error naming the file and line on unreadable or malformed input.
RealRelativeCountsResult WriteRealRelativeCounts(const std::string& count_path, double threshold,
                                                 const std::string& out_path);

struct SimRelativeCountsResult {
  long records = 0;
  // Records whose twelve counts sum to exactly 0: written with twelve relative
  // counts of +0.00000 (the division has no value) and counted here.
  long zero_sum = 0;
};

// Converts the joined simulated-count file (x, y, z and twelve counts per
// calibration position) into the calibration map, one line per input record
// in the input's order. Counts are used as they are (no raising, no threshold).
SimRelativeCountsResult WriteSimRelativeCounts(const std::string& joined_path,
                                               const std::string& out_path);

// The record lines, each exactly its printf format, appended to `out`.
// Measured: "%2d %s %2d %s %2d %s %3d %3d %s %3d %13.5f" (the ':' words as
// %s), then " %9.5f" for each further relative count, then " \n".
void AppendRealRelativeCountRecord(std::string& out, int hour, int minute, int second,
                                   int millisecond, int interval_s, int interval_ms,
                                   const double* relative);
// Simulated: "%+1.5f %+1.5f %+1.5f" of x, y, z, " %+9.5f" for each relative
// count, then " \n".
void AppendSimRelativeCountRecord(std::string& out, double x, double y, double z,
                                  const double* relative);

// The count threshold: finite, 0 to 1e12 (a negative one would keep samples
// whose counts sum to 0, which have no relative counts). Throws rpt::Error.
void ValidateThreshold(double threshold);

}  // namespace rpt::reconstruction
