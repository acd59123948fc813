#pragma once
// One trajectory analysis run. Pass 1 fills the four mean-velocity grids and
// the height histogram with the segment samples; pass 2 adds up the squared
// deviations of the same samples from the pass-1 means. The file is read
// once: pieces of it are parsed in parallel straight into the samples their
// records form (76 bytes a sample with its line), which both passes then
// take; the grids are split between two threads so that every cell still
// adds its values in file order. The eleven result files are
// written to temporary names and all renamed together at the end, so a run
// that fails (unreadable record, missing folder, full disk, cancel) leaves
// the previous results untouched and nothing half-written.

#include <functional>
#include <string>

#include "analysis/grids.h"

namespace rpt::analysis {

// The result file names, in the order a run creates them.
inline constexpr const char* kResultFiles[11] = {"Axial Segregation Complete.txt",
                                                 "R-Z.txt",
                                                 "X-Z.txt",
                                                 "Y-Z.txt",
                                                 "X-Y.txt",
                                                 "DXZ.txt",
                                                 "DYZ.txt",
                                                 "DXY.txt",
                                                 "SD-R-Z.txt",
                                                 "SD-X-Z.txt",
                                                 "SD-Y-Z.txt"};

struct AnalysisSummary {
  long records = 0;             // records per pass
  long samples = 0;             // segment samples per pass
  long skipped_time_steps = 0;  // records with a time step <= 0 (no sample)
};

struct AnalysisOptions {
  BinLookup lookup = BinLookup::kDirect;
  // Read the file twice, streaming, one pass each (the earlier way, kept as
  // the reference: constant memory whatever the file's length). The results
  // are the same either way.
  bool two_passes = false;
  // Two passes only: parse the file on a helper thread while the samples are
  // routed.
  bool read_ahead = true;
  // Read once: the size of a piece parsed on its own (whole lines).
  std::size_t piece_bytes = 1 << 20;
  // Called now and then with the fraction done (0..1) and a short text.
  std::function<void(double, const std::string&)> progress;
  // Polled with progress; true stops the run with rpt::Cancelled.
  std::function<bool()> cancelled;
};

// Analyses coordinate_path and writes the result files into results_dir (a
// folder that must exist; "" is the working directory). Throws rpt::Error
// naming the file (and line) on any failure. The grids are returned through
// *grids when given (tests, benchmarks).
AnalysisSummary RunAnalysis(const std::string& coordinate_path, const std::string& results_dir,
                            const AnalysisParams& params, const AnalysisOptions& options = {},
                            AnalysisGrids* grids = nullptr);

// The results panel's settings: every limit finite, each lower limit below
// its upper one, the minimum occurrences at least 0 (a cell with no samples
// has no mean). Throws rpt::Error naming the parameter.
void ValidateAnalysisParams(const AnalysisParams& params);

}  // namespace rpt::analysis
