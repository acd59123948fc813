#pragma once
// The tracking-test file of a fast run: in "c:/RPT5 Calibration/", named from
// the creation time like the count file. Layout:
//   header "%12s %12s %11s %13s\n\n" with "Hour", "Minute", "Second", "Millisecond"
//   record "%11d %11d %11d %13d\n": local time of each right-button press
// Each record reaches the operating system as soon as it is written. When the
// file cannot be created, or a record cannot be written (a full disk), the
// operator is told once and no further record is written.

#include <string>
#include <vector>

#include "platform/clock.h"

// Creates the file and writes its header.
void WriteRPTTest();
// One poll of the right mouse button: a press is recorded at the first poll
// that sees the button down, once, until a poll sees it released (MRTFlag).
void RPTTestFunction();

namespace acquisition {
// Closes the tracking-test file, if one is open.
void CloseRPTTest();

// A whole tracking-test file at `path` with these marks (a simulated run
// writes the marks an operator's presses would have made). Throws rpt::Error
// naming the path; replaces nothing on failure.
void WriteTrackingTestFile(const std::string& path, const std::vector<platform::LocalTime>& marks);

// The marks of a tracking-test file as seconds of the day. Throws rpt::Error
// naming the file and line for a bad header or record.
std::vector<double> ReadTrackingTestMarks(const std::string& path);
}  // namespace acquisition
