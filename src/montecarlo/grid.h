#pragma once
// The calibration grid: 19,200 tracer positions (60 levels x 8 rings x 40
// azimuths) and the grid file "GCoordinate.txt" that carries them to the
// response runs and the joiner.
//
// Format: header "%s%10s%11s%13s%13s\n\n" (Point Radius X Y Z), then one
// record per point "%5d  %+1.8f  %+1.8f  %+1.8f  %+1.8f \n".
// The generator works in single precision (azimuth accumulator included),
// so the file reproduces earlier grids byte for byte.

#include <string>
#include <vector>

namespace rpt::montecarlo {

inline constexpr const char* kGridFileName = "GCoordinate.txt";

struct GridPoint {
  double x = 0, y = 0, z = 0;  // metres, as read back from the grid file
};

// Writes the grid file at `path` (temporary name, renamed when complete).
// Throws rpt::Error when it cannot be written.
void WriteGridFile(const std::string& path);

// Reads the first `count` records of a grid file (X, Y, Z as doubles, the
// point number and radius checked for form only). Throws rpt::Error naming
// the file and line for a missing file, a bad field or fewer records.
std::vector<GridPoint> ReadGridFile(const std::string& path, int count);

}  // namespace rpt::montecarlo
