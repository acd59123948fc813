#pragma once
// Known positions of a tracer held still for tuning, and which count records
// were taken at each.
//
// Two ways to say when the tracer stood where:
// - a positions file "start,end,x_m,y_m,z_m": times of day hh:mm:ss.mmm; a
//   record belongs to a window when its time stamp (the end of its counting
//   interval) lies in it;
// - a positions file "x_m,y_m,z_m" and the tracking-test marks of the run:
//   row k stands from mark k until mark k + 1 (the last until the run ends);
//   a record counts for a position only when its whole counting interval lies
//   within that stretch, so the records that straddle a move are left out.

#include <string>
#include <vector>

#include "montecarlo/rig_tuning.h"

namespace rpt::montecarlo {

inline constexpr const char* kPositionWindowsHeader = "start,end,x_m,y_m,z_m";
inline constexpr const char* kMarkedPositionsHeader = "x_m,y_m,z_m";

struct PositionWindow {
  double start_s = 0, end_s = 0;  // seconds of the day
  KnownPosition position;
};

// Throws rpt::Error naming the file and line (a bad field, an end before its
// start, windows out of order or overlapping).
std::vector<PositionWindow> ReadPositionWindows(const std::string& path);
std::vector<KnownPosition> ReadMarkedPositions(const std::string& path);

// A count record as the tuning needs it: the end of its counting interval
// (seconds of the day), its length, its counts.
struct StampedCounts {
  double end_s = 0, duration_s = 0;
  std::array<double, 12> counts{};
};

// Records in windows; the others are left out.
std::vector<TuningRecord> RecordsInWindows(const std::vector<PositionWindow>& windows,
                                           const std::vector<StampedCounts>& records);
// Records between marks (seconds of the day, one per position, in order).
// Throws when the numbers of marks and positions differ.
std::vector<TuningRecord> RecordsBetweenMarks(const std::vector<double>& marks, int positions,
                                              const std::vector<StampedCounts>& records);

}  // namespace rpt::montecarlo
