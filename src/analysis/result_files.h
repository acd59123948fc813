#pragma once
// Readers of the eleven result files an analysis run writes (see
// result_writers.h for their layout), for the pictures and the export: the
// files stay the record, these only parse them back into cells.
//
// A plane's cells are addressed as the grids address them: j along the first
// axis (radius, x or y), i along the second (height, or y for X-Y). A cell a
// file does not list (count not above the minimum, or no sample) holds NaN:
// "no value", never zero.
//
// A folder may hold only some of the files: each plane and the histogram say
// which of theirs were found, and LoadResults lists the missing ones by name.
// A file that is present but does not parse stops the load with an rpt::Error
// naming the file and line.

#include <string>
#include <vector>

#include "analysis/bins.h"

namespace rpt::analysis {

enum class Plane { kRZ, kXZ, kYZ, kXY };

// "R-Z", "X-Z", "Y-Z", "X-Y".
const char* PlaneName(Plane plane);
// Names of the plane's axes and velocity components: "r", "x", "y", "z".
const char* FirstAxisName(Plane plane);
const char* SecondAxisName(Plane plane);
Axis FirstAxis(Plane plane);
Axis SecondAxis(Plane plane);

struct PlaneResult {
  Plane plane = Plane::kRZ;
  int na = 0, nb = 0;  // bins along the first and the second axis
  // Per cell (index j * nb + i), m/s or percent; NaN where the file lists no
  // value. Empty when the file was not found.
  std::vector<double> mean_a, mean_b;  // mean velocity along the first / second axis
  std::vector<double> sd_a, sd_b;      // population deviation of those components
  std::vector<double> occupancy;       // percent of the grid's samples
  std::vector<std::string> files_found;

  int Index(int j, int i) const { return j * nb + i; }
  bool has_means() const { return !mean_a.empty(); }
  bool has_deviations() const { return !sd_a.empty(); }
  bool has_occupancy() const { return !occupancy.empty(); }
  // Lower edges of cell (j, i), metres.
  double LowerA(int j) const;
  double LowerB(int i) const;
};

struct HistogramResult {
  bool found = false;
  std::vector<std::string> labels;  // 45 classes, "< 0.11 m" .. "> 0.54 m"
  std::vector<long long> counts;
  std::vector<double> percent;
  long long total = 0;
};

struct ResultSet {
  std::string folder;
  PlaneResult rz, xz, yz, xy;
  HistogramResult histogram;
  std::vector<std::string> missing;  // result file names not found, in the run's order

  const PlaneResult& plane(Plane p) const;
  PlaneResult& plane(Plane p);
};

// The cells of one mean or deviation file (four columns) or occupancy map
// (three columns) on the given plane: columns 3 and 4 (or 3) as listed, per
// cell; NaN where the file has no line. Throws rpt::Error naming the file
// and line for a line that does not parse, a position that is no cell of the
// plane, or a cell listed twice.
void ReadPlaneFile(const std::string& path, Plane plane, int columns, std::vector<double>* col3,
                   std::vector<double>* col4);

// "Axial Segregation Complete.txt".
HistogramResult ReadHistogramFile(const std::string& path);

// Every result file found in folder. Throws when the folder does not exist or
// holds none of the eleven, and on the first malformed file.
ResultSet LoadResults(const std::string& folder);

}  // namespace rpt::analysis
