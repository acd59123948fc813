#pragma once
// What "Tune from known positions..." reads before the fit: the count file's
// records matched to the known positions, either by the windows of a
// positions file (rows start,end,x_m,y_m,z_m) or, for a file of rows
// x_m,y_m,z_m, by the tracking-test marks of the run, as `rpt tune` matches
// them (montecarlo/known_positions.h).

#include <cstddef>
#include <string>
#include <vector>

#include "montecarlo/rig_tuning.h"

namespace app {

struct TuneInputs {
  std::vector<rpt::montecarlo::KnownPosition> positions;
  std::vector<rpt::montecarlo::TuningRecord> records;  // those at a known position
  std::size_t count_records = 0;                       // all records of the count file
};

// True when the positions file's first line is the header of rows
// x_m,y_m,z_m, which need a tracking-test file to say when each position
// began. False for any other file (its reader then names what is wrong).
bool PositionsNeedMarks(const std::string& positions_path);

// Throws rpt::Error naming the file (and line) that cannot be read.
// marks_path empty: the positions file holds windows.
TuneInputs ReadTuneInputs(const std::string& counts_path, const std::string& positions_path,
                          const std::string& marks_path);

}  // namespace app
