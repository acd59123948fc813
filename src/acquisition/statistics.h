#pragma once
// Count statistics of timed readings: per detector the smallest and largest
// count and share of the total (percent) seen so far, and their differences,
// shown in columns 5 and 7 of the live table. The first sample of a session
// (F1 0) is special: its counts do not enter the count statistics, its
// percentages do enter the percentage statistics, and both cells show a blank.

#include <string>

// All statistics back to their reset values (Min 1000000000, MinP 100.0,
// everything else 0).
void StartMinMax();
// Count statistics of detector i + 1 (i = 0..11) from the count just read.
void FunctionMinMax(int i);
// Percentage statistics of row i + 1 (i = 0..12; 12, the total row, does
// nothing) from CountPer.
void FunctionMinMaxPer(int i);

namespace acquisition {
// The cell texts, whole whatever the numbers' widths.
std::string CountStatsText(int min, int max, int dif);
std::string PercentStatsText(double min, double max, double dif);
}  // namespace acquisition
