#pragma once
// Reading sessions: the span in which the twelve detectors count, from
// "START" to "STOP", with its start, end and elapsed times on the panel.

#include <ctime>
#include <string>

// Starts a session: first-sample flag cleared, start time shown (end and
// elapsed "N/D"), "START" to detectors 1..12 (switched-on detectors that
// refuse it named in one message), count file created when the count-file
// switch is on.
void ReadingSF();
// Ends it: end and elapsed times shown, "STOP" to detectors 1..12 (refusals
// told as at the start), counts and percentages of all 13 table rows
// cleared, count file closed.
void ReadingEF();

namespace acquisition {

// "%2d%3s%2d%3s%2d" with ": " between hours, minutes and seconds.
std::string TimeText(int hours, int minutes, int seconds);

struct Elapsed {
  int hours = 0, minutes = 0, seconds = 0;
};
// The true elapsed time between two clock readings: hours keep counting past
// 24, so a session across midnight or longer than a day shows what passed.
// Same-day sessions give what the field-by-field difference with borrows
// gives. A clock set back during the session (end before start) falls back to
// that field difference taken modulo one day.
Elapsed ElapsedTime(std::time_t start, std::time_t end);

}  // namespace acquisition
