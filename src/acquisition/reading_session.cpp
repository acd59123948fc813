/*
 * Opens and closes a counting session on the panel and sends the detectors the matching command.
 * ReadingSF stores the start in session_start, and ReadingEF measures the elapsed time from it, so
 * the two must run in that order. The count file is created after "START" and closed after "STOP".
 */
#include "acquisition/reading_session.h"

#include <cstdio>

#include "acquisition/acquisition_state.h"
#include "acquisition/count_file.h"
#include "acquisition/detector_commands.h"
#include "acquisition/live_table.h"
#include "acquisition/run_state.h"
#include "panels/panel_ids.h"
#include "platform/clock.h"
#include "platform/userint.h"

namespace acquisition {

namespace {

// The session's true start; StartTime itself is overwritten at the end, as
// the panel's readers expect.
std::time_t session_start = 0;

}  // namespace

std::string TimeText(int hours, int minutes, int seconds) {
  char STIME[64];
  // "%3s" pads the two-character separator on the left, so 9, 5, 7 shows as " 9 :  5 :  7".
  std::snprintf(STIME, sizeof STIME, "%2d%3s%2d%3s%2d", hours, ": ", minutes, ": ", seconds);
  return STIME;
}

Elapsed ElapsedTime(std::time_t start, std::time_t end) {
  Elapsed e;
  if (end >= start) {
    // Hours are not reduced modulo 24: 90061 seconds gives 25 hours, 1 minute, 1 second.
    long long total = static_cast<long long>(end - start);
    e.hours = static_cast<int>(total / 3600);
    e.minutes = static_cast<int>(total % 3600 / 60);
    e.seconds = static_cast<int>(total % 60);
    return e;
  }
  std::tm s{}, t{};
  localtime_r(&start, &s);
  localtime_r(&end, &t);
  e.seconds = t.tm_sec - s.tm_sec;
  e.minutes = t.tm_min - s.tm_min;
  e.hours = t.tm_hour - s.tm_hour;
  // Seconds borrow before minutes, because that borrow can itself make the minutes negative. From
  // 10:20:30 back to 10:20:10 the differences 0, 0, -20 become 23:59:40.
  if (e.seconds < 0) {
    e.seconds += 60;
    e.minutes -= 1;
  }
  if (e.minutes < 0) {
    e.minutes += 60;
    e.hours -= 1;
  }
  if (e.hours < 0) e.hours += 24;
  return e;
}

}  // namespace acquisition

void ReadingSF() {
  using namespace acquisition;
  // Cleared before "START" so that the next sample counts as the session's first; GETDATA and
  // GETDATAFAST set it to 1 once a sample is complete.
  F1 = 0;
  ClearMissingDataNotice();
  platform::LocalTime now = platform::GetLocalTime();
  StartTime = session_start = now.calendar;
  SS = now.second;
  MM = now.minute;
  HH = now.hour;
  SetCtrlVal(panelHandle, PANEL_START_TIME, TimeText(HH, MM, SS));
  char nd[8];
  std::snprintf(nd, sizeof nd, "%3s", "N/D");
  SetCtrlVal(panelHandle, PANEL_END_TIME, nd);
  SetCtrlVal(panelHandle, PANEL_ELAPSED_TIME, nd);
  SendToAllDetectorsAndReport(
      "START", "the session goes on; a detector that did not start may count nothing.");
  if (SaveFile == 1) WriteDataTitle();
}

void ReadingEF() {
  using namespace acquisition;
  platform::LocalTime now = platform::GetLocalTime();
  StartTime = now.calendar;
  SSE = now.second;
  MME = now.minute;
  HHE = now.hour;
  SetCtrlVal(panelHandle, PANEL_END_TIME, TimeText(HHE, MME, SSE));
  // Measured from session_start, since StartTime already holds the end time at this point.
  Elapsed e = ElapsedTime(session_start, now.calendar);
  HHT = e.hours;
  MMT = e.minutes;
  SST = e.seconds;
  SetCtrlVal(panelHandle, PANEL_ELAPSED_TIME, TimeText(HHT, MMT, SST));
  SendToAllDetectorsAndReport("STOP",
                              "a detector that did not stop may go on counting until it is "
                              "switched off.");
  // The statistics columns are not cleared, so the session's extremes stay readable. The int and
  // double zeros match the types GETDATA writes to these columns.
  for (int r = 1; r <= kTableRows; ++r) {
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColCount, r), 0);
    SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(kColPercent, r), 0.0);
  }
  // Closed whatever the switch shows now: a file that is open belongs to
  // this session.
  CloseCountFile();
}
