#pragma once
// Count files: one per reading session with the count-file switch on, in
// "c:/RPT1 Counts/", named from the creation time. Layout:
//   header  "%11s%17s%8s...%8s\n\n" with "Time", "S01" .. "S12" (116 characters)
//   record  time stamp "%2d %s %2d %s %2d %s %3d" (hour, ":", minute, ":",
//           second, ":", millisecond; 18 characters) written with "%12s   ",
//           then " %6d " per detector 1..12, then a line feed.
// Each record reaches the operating system as soon as its line feed is
// written (the bytes are unchanged), so a crash loses at most that record.
// When a write fails (a full disk) the file is cut back to its last whole
// line, closed, and the operator told why; the session goes on unsaved.
// When the file cannot be created the operator is told once and nothing is
// written anywhere; the session goes on.

#include <ctime>
#include <string>

// Creates the count file of the session starting now and writes its header.
void WriteDataTitle();
// Writes the field of the detector just read (SAGD tells which): the time
// stamp before detector 1's count, the line feed after detector 12's.
void WriteDataSampling();

namespace acquisition {
// Closes the session's count file, if one is open.
void CloseCountFile();
// What the operator was told when the current (or last) session's count file
// could not be written any more; empty if every write succeeded.
const std::string& CountFileWriteError();
// The mapped path of the count file a session started at `t` creates.
std::string CountFilePathAt(std::time_t t);
// The 18-character time stamp of a record.
std::string RecordTimeStamp(int hour, int minute, int second, int millisecond);
}  // namespace acquisition
