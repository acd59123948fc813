#pragma once
// Offline reconstruction: the measured relative-count file becomes a
// coordinate file (one position per sample, with the sample's time fields)
// by the map search or by CARPT, plus the time-and-position list "Video.txt"
// (CARPT only; the map method leaves it empty).

#include <functional>
#include <string>
#include <vector>

#include "reconstruction/carpt.h"
#include "reconstruction/sim_map.h"
#include "util/provenance.h"

namespace rpt::reconstruction {

// One record of "RealRelativeCounts.txt".
struct MeasuredRecord {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int interval_s = 0, interval_ms = 0;  // time since the previous kept sample
  Counts12 rc{};
};

// Reads the whole measured relative-count file; throws rpt::Error naming the
// file and line.
std::vector<MeasuredRecord> ReadMeasuredRecords(const std::string& path);

// "c:/RPT2 Coordinates/Tue_Jul_31_10_15_42_2012.txt" from the standard asctime
// text of the run's start ("Tue Jul 31 10:15:42 2012\n"): its first 24
// characters with every blank and colon made "_". 48 characters, still to be
// mapped to this system's folders.
std::string CoordinateFileName(const std::string& asctime_text);

// x and y of a CARPT position are held inside the vessel's horizontal extent:
// at or above 0.095 m becomes 0.095; at or below -0.095 becomes -0.09499.
double LimitCarptCoordinate(double v);

enum class Method { kMap, kCarpt };

struct ReconstructionJob {
  Method method = Method::kMap;
  std::string measured_path;    // "RealRelativeCounts.txt"
  std::string map_path;         // "SimRelativeCounts.txt" (map method)
  std::string coordinate_path;  // the new coordinate file
  std::string video_path;       // "Video.txt"
  // Solves one record with CARPT (CARPT method). Called once per record, so
  // the station can read its table and weights anew each time and keep the
  // result where its routines expect it; the tool passes a fixed setup.
  std::function<CarptResult(const Counts12& relative_counts)> carpt;
  // Called with each record's position (metres) before its line is written.
  std::function<void(double x, double y, double z)> on_position;
  rpt::Provenance provenance;  // the sidecar written with the files (empty: none)
};

struct ReconstructionResult {
  long records = 0;
  // Records that kept the previous position: no map record below the bound
  // (map method), or a singular or undefined CARPT system.
  long kept_previous = 0;
};

// Reads every input first (the measured file, and the map for the map
// method), so a missing or malformed input leaves earlier outputs untouched;
// then writes both outputs through temporary files and replaces them together
// at the end. Throws rpt::Error.
ReconstructionResult Reconstruct(const ReconstructionJob& job);

}  // namespace rpt::reconstruction
