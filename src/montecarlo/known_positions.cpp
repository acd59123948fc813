/*
 * Loads where a held tracer stood and assigns count records to those places by time. Each kept
 * record carries the zero-based index of its position's row, so positions must stay in file order
 * between reading and matching. Times are seconds of the day, so midnight needs care: window
 * matching tries each stamp on two days, while mark matching unrolls marks and records onto one
 * time line.
 */
#include "montecarlo/known_positions.h"

#include "util/csv_rows.h"
#include "util/error.h"

namespace rpt::montecarlo {

namespace {

// A run that passes midnight: times of the day continue past 86400 s.
std::vector<double> Unwrapped(std::vector<double> t) {
  double add = 0;
  for (std::size_t i = 1; i < t.size(); ++i) {
    // The previous entry is already unwrapped, so a drop of more than half a day below it means
    // another midnight: 86390, 5 becomes 86390, 86405.
    if (t[i] + add < t[i - 1] - 43200.0) add += 86400.0;
    t[i] += add;
  }
  return t;
}

KnownPosition PositionOf(const std::string& path, const CsvRow& row, int first) {
  return KnownPosition{CsvNumber(path, row, first, "x_m"), CsvNumber(path, row, first + 1, "y_m"),
                       CsvNumber(path, row, first + 2, "z_m")};
}

// Half a millisecond: time stamps carry whole milliseconds.
constexpr double kStampTolerance = 0.0005;

}  // namespace

std::vector<PositionWindow> ReadPositionWindows(const std::string& path) {
  std::vector<PositionWindow> windows;
  for (const CsvRow& row : ReadCsvRows(path, kPositionWindowsHeader, 5, "positions file")) {
    PositionWindow w;
    w.start_s = CsvTimeOfDay(path, row, 0, "start");
    w.end_s = CsvTimeOfDay(path, row, 1, "end");
    if (w.end_s < w.start_s) w.end_s += 86400.0;  // across midnight
    w.position = PositionOf(path, row, 2);
    // A start half a day or more before the previous end is taken as the next day: after an end at
    // 86390, a start at 10 passes but one at 86380 throws.
    if (!windows.empty() && w.start_s < windows.back().end_s &&
        w.start_s + 43200.0 > windows.back().end_s) {
      ThrowLineError(path, row.line, "window starts before the previous one ends");
    }
    windows.push_back(w);
  }
  return windows;
}

std::vector<KnownPosition> ReadMarkedPositions(const std::string& path) {
  std::vector<KnownPosition> positions;
  for (const CsvRow& row : ReadCsvRows(path, kMarkedPositionsHeader, 3, "positions file")) {
    positions.push_back(PositionOf(path, row, 0));
  }
  return positions;
}

std::vector<TuningRecord> RecordsInWindows(const std::vector<PositionWindow>& windows,
                                           const std::vector<StampedCounts>& records) {
  std::vector<TuningRecord> out;
  for (const StampedCounts& r : records) {
    for (std::size_t k = 0; k < windows.size(); ++k) {
      // The stamp and the window may lie on either side of midnight.
      for (double t : {r.end_s, r.end_s + 86400.0}) {
        if (t >= windows[k].start_s - kStampTolerance && t <= windows[k].end_s + kStampTolerance) {
          out.push_back(TuningRecord{static_cast<int>(k), r.duration_s, r.counts});
          // Leaves both loops at the first match, so a stamp on an edge shared by two windows
          // counts once, for the earlier row.
          goto next;
        }
      }
    }
  next:;
  }
  return out;
}

std::vector<TuningRecord> RecordsBetweenMarks(const std::vector<double>& marks, int positions,
                                              const std::vector<StampedCounts>& records) {
  if (static_cast<int>(marks.size()) != positions) {
    throw Error("tune: " + std::to_string(marks.size()) + " tracking-test marks for " +
                std::to_string(positions) + " known positions; each position needs its mark");
  }
  if (records.empty()) return {};
  // One time line for marks and records, from the first record's start.
  std::vector<double> times;
  for (const StampedCounts& r : records) times.push_back(r.end_s);
  const std::vector<double> ends = Unwrapped(times);
  std::vector<double> m = marks;
  const double origin = ends.front() - records.front().duration_s;
  // Lifts marks made after midnight to the run's time line: with an origin of 86000, a mark at 100
  // becomes 86500.
  for (double& t : m) {
    while (t < origin - 43200.0) t += 86400.0;
  }
  m = Unwrapped(m);
  std::vector<TuningRecord> out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double end = ends[i], start = end - records[i].duration_s;
    for (std::size_t k = 0; k < m.size(); ++k) {
      const double from = m[k];
      const bool last = k + 1 == m.size();
      // With marks at 100 and 200, a record spanning 195 to 205 fits neither stretch and is
      // dropped.
      if (start >= from - kStampTolerance && (last || end <= m[k + 1] + kStampTolerance)) {
        out.push_back(TuningRecord{static_cast<int>(k), records[i].duration_s, records[i].counts});
        break;
      }
    }
  }
  return out;
}

}  // namespace rpt::montecarlo
