/*
 * Turns a count file and a positions file into the matched inputs of a tuning. PositionsNeedMarks
 * tells from the header which kind of positions file it has, but ReadTuneInputs goes only by
 * whether marks_path is empty, so a caller has to keep the two in agreement.
 */
#include "app/tuning_run.h"

#include <fstream>

#include "acquisition/tracking_test.h"
#include "montecarlo/known_positions.h"
#include "reconstruction/count_records.h"
#include "reconstruction/likelihood_run.h"

namespace app {

namespace mc = rpt::montecarlo;
namespace rc = rpt::reconstruction;

bool PositionsNeedMarks(const std::string& positions_path) {
  std::ifstream in(positions_path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  // The stream is binary, so a file with CRLF line ends leaves "\r" on the line, and the header
  // would not match without this trim.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line == mc::kMarkedPositionsHeader;
}

TuneInputs ReadTuneInputs(const std::string& counts_path, const std::string& positions_path,
                          const std::string& marks_path) {
  const auto count_records = rc::ReadCountRecords(counts_path);
  const std::vector<double> durations = rc::RecordDurations(count_records, 0);
  std::vector<mc::StampedCounts> stamped(count_records.size());
  for (std::size_t i = 0; i < count_records.size(); ++i) {
    const auto& r = count_records[i];
    // Seconds since midnight: 01:02:03.500 gives 3600 + 120 + 3 + 0.5 = 3723.5.
    stamped[i].end_s = r.hour * 3600.0 + r.minute * 60.0 + r.second + r.millisecond / 1000.0;
    stamped[i].duration_s = durations[i];
    for (int d = 0; d < 12; ++d) stamped[i].counts[d] = r.n[d];
  }
  TuneInputs in;
  in.count_records = count_records.size();
  if (marks_path.empty()) {
    const auto windows = mc::ReadPositionWindows(positions_path);
    for (const auto& w : windows) in.positions.push_back(w.position);
    in.records = mc::RecordsInWindows(windows, stamped);
  } else {
    in.positions = mc::ReadMarkedPositions(positions_path);
    // The positions are read first because their number is passed to the matching.
    in.records = mc::RecordsBetweenMarks(acquisition::ReadTrackingTestMarks(marks_path),
                                         static_cast<int>(in.positions.size()), stamped);
  }
  return in;
}

}  // namespace app
