/*
 * Turns the CSV tables of a flow run back into a FlowGrid and a Lagrangian, and builds the record
 * of how such a run was made. LoadFlowFolder ties the reading together: the r-z table is parsed
 * row by row, the cell size is derived from the centres it lists, and then the grid is sized and
 * filled; the Lagrangian table is read when it exists. The helpers in the unnamed namespace keep
 * no state between calls. FlowProvenance works from its arguments alone and should describe the
 * same choice of velocities that LoadFlowInput makes.
 */
#include "flow/flow_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>

#include "util/csv_rows.h"
#include "util/error.h"

namespace rpt::flow {

namespace {

namespace fs = std::filesystem;

// An empty field is a value the cell does not hold.
double Optional(const std::string& path, const CsvRow& row, int index, const char* name) {
  if (row.fields[static_cast<std::size_t>(index)].empty()) return NAN;
  return CsvNumber(path, row, index, name);
}

// Built from kStatisticColumns, so a column added there changes the expected header by itself; the
// fixed positions ReadRz uses for v[] do not follow and need changing by hand.
std::string RzHeader() {
  std::string header = "r_m,z_m,samples,time_share";
  for (const char* name : kStatisticColumns) header += std::string(",") + name;
  return header + ",passes";
}

// The cell size: the smallest spacing of the distinct centres, and twice the
// lowest centre (the first cell's centre lies half a cell from 0).
double CellSize(std::vector<double> values) {
  // Centres in r and z come in one pooled list, as both axes share one cell size. Centres 0.005,
  // 0.015 and 0.025 give 2 * 0.005 = 0.01 and gaps of 0.01; where the lowest is 0.025, twice it is
  // 0.05 and a gap of 0.01 decides.
  std::sort(values.begin(), values.end());
  double cell = 2 * values.front();
  for (std::size_t k = 1; k < values.size(); ++k) {
    const double gap = values[k] - values[k - 1];
    // Many rows share a centre, so gaps of zero or of mere rounding must not become the cell size.
    if (gap > 1e-9) cell = std::min(cell, gap);
  }
  return cell;
}

FlowGrid ReadRz(const std::string& path) {
  constexpr int kStats = static_cast<int>(std::size(kStatisticColumns));
  const auto rows = ReadCsvRows(path, RzHeader(), 4 + kStats + 1, "flow grid");
  struct Read {
    double r, z;
    FlowCell cell;
    long line;
  };
  std::vector<Read> read;
  std::vector<double> centres;
  for (const auto& row : rows) {
    Read c{CsvNumber(path, row, 0, "r_m"), CsvNumber(path, row, 1, "z_m"), {}, row.line};
    // Cell indices start at 0 and a centre lies half a cell above its lower edge, so zero or
    // negative centres cannot belong to the grid.
    if (c.r <= 0 || c.z <= 0) ThrowLineError(path, row.line, "a cell centre is not above 0");
    const double samples = CsvNumber(path, row, 2, "samples");
    if (samples < 1 || samples != std::floor(samples))
      ThrowLineError(path, row.line, "samples is not a whole number above 0");
    c.cell.samples = static_cast<long>(samples);
    c.cell.time_share = CsvNumber(path, row, 3, "time_share");
    double v[kStats];
    // Fields 4 to 16 hold the 13 statistics in the order of kStatisticColumns: v[0..2] means,
    // v[3..5] deviations, v[6..8] standard errors, v[9] k, v[10..12] stresses. Passes follow in
    // field 17.
    for (int k = 0; k < kStats; ++k) v[k] = Optional(path, row, 4 + k, kStatisticColumns[k]);
    // An empty vr marks a cell that had too few samples for statistics. The cell's time in seconds
    // is not in the table and stays 0.
    c.cell.has_stats = !std::isnan(v[0]);
    for (int a = 0; a < 3; ++a) {
      c.cell.mean[a] = v[a];
      c.cell.sd[a] = v[3 + a];
      c.cell.se[a] = v[6 + a];
      c.cell.shear[a] = v[10 + a];
    }
    c.cell.k = v[9];
    c.cell.passes = static_cast<long>(CsvNumber(path, row, 4 + kStats, "passes"));
    centres.push_back(c.r);
    centres.push_back(c.z);
    read.push_back(c);
  }
  FlowGrid grid;
  grid.sectors = 1;
  grid.cell = CellSize(centres);
  // The limit is tested as the grid grows, before anything is allocated, so one stray centre or
  // tiny gap is reported with its line instead of asking for a huge grid.
  constexpr int kMaxCells = 2000;  // along an axis: 20 m at 1 cm
  for (const auto& c : read) {
    grid.nr = std::max(grid.nr, static_cast<int>(std::floor(c.r / grid.cell)) + 1);
    grid.nz = std::max(grid.nz, static_cast<int>(std::floor(c.z / grid.cell)) + 1);
    if (grid.nr > kMaxCells || grid.nz > kMaxCells)
      ThrowLineError(path, c.line, "the cell lies too far out for the grid's spacing");
  }
  // Cells without a row keep FlowCell's defaults: no samples, and NaN statistics.
  grid.cells.assign(static_cast<std::size_t>(grid.nr) * grid.nz, FlowCell{});
  for (const auto& c : read) {
    // Centres fall mid-cell, so rounding in the division cannot move them to a neighbour: 0.025 /
    // 0.01 is about 2.5, index 2. If two rows name one cell, the later one stands.
    const int ir = static_cast<int>(std::floor(c.r / grid.cell));
    const int iz = static_cast<int>(std::floor(c.z / grid.cell));
    grid.cells[grid.Index(ir, 0, iz)] = c.cell;
  }
  return grid;
}

Lagrangian ReadLagrangian(const std::string& path) {
  const auto rows = ReadCsvRows(path, "quantity,value,unit,from_s,to_s", 5, "Lagrangian table");
  Lagrangian L;
  // Maps a quantity's name to the field it fills. A scalar that has no row keeps the default of
  // Lagrangian.
  std::map<std::string, double*> scalars = {
      {"plane_height", &L.plane_height},   {"plane_band", &L.band},
      {"circulation_mean", &L.mean},       {"circulation_median", &L.median},
      {"mean_speed", &L.mean_speed},       {"rms_speed", &L.rms_speed},
      {"wall_distance", &L.wall_distance}, {"wall_time_share", &L.wall_share}};
  for (const auto& row : rows) {
    const std::string& q = row.fields[0];
    if (auto it = scalars.find(q); it != scalars.end()) {
      *it->second = Optional(path, row, 1, q.c_str());
    } else if (q == "circulation_histogram") {
      const double count = CsvNumber(path, row, 1, "count");
      const double from = CsvNumber(path, row, 3, "from_s"), to = CsvNumber(path, row, 4, "to_s");
      if (count < 0 || to <= from) ThrowLineError(path, row.line, "not a histogram bin");
      L.histogram.push_back(static_cast<long>(count));
      // All bins are taken to be equally wide, so the last row read sets the width.
      L.bin_width = to - from;
    } else if (q == "circulation") {
      // Just the duration is kept; the from and to times are not read, and L.crossings stays
      // empty.
      L.circulation.push_back(CsvNumber(path, row, 1, "value"));
    }
    // Other quantities (counts, later additions) are for the reader of the
    // table; the pictures do not need them.
  }
  return L;
}

}  // namespace

std::string FlowSetPath(const std::string& folder) { return (fs::path(folder) / "flow").string(); }

Provenance FlowProvenance(const FlowFiles& files, const FlowOptions& o,
                          const std::string& started) {
  Provenance p;
  p.kind = "flow";
  p.method = "flow";
  p.started = started;
  // 17 significant digits let a double be read back to the same value.
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return std::string(text);
  };
  p.options = {{"cell", number(o.cell)},
               {"sectors", std::to_string(o.sectors)},
               {"min-samples", std::to_string(o.min_samples)},
               {"plane-height", std::isnan(o.plane_height) ? "median" : number(o.plane_height)},
               {"velocities", !files.velocity.empty()      ? "companion"
                              : !files.uncertainty.empty() ? "differenced-noise-corrected"
                                                           : "differenced"}};
  p.inputs = {files.coordinate};
  // Both companions are listed when both exist, since the uncertainty file still supplies the
  // position deviations when the velocities come from the other one.
  for (const std::string* companion : {&files.velocity, &files.uncertainty}) {
    if (!companion->empty()) p.inputs.push_back(*companion);
  }
  return p;
}

bool IsFlowFolder(const std::string& folder) {
  // With an error code the test returns false on a path it cannot examine, rather than throwing.
  std::error_code ec;
  return fs::is_regular_file(fs::path(folder) / kFlowRzFile, ec);
}

FlowFolder LoadFlowFolder(const std::string& folder) {
  FlowFolder f;
  f.folder = folder;
  f.rz = ReadRz((fs::path(folder) / kFlowRzFile).string());
  const std::string lagrangian = (fs::path(folder) / kLagrangianFile).string();
  std::error_code ec;
  if (fs::exists(lagrangian, ec)) {
    f.lagrangian = ReadLagrangian(lagrangian);
    f.has_lagrangian = true;
  }
  return f;
}

}  // namespace rpt::flow
