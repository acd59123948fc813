#pragma once
// The one reader of count files (as the acquisition writes them: a header of
// "Time" and twelve detector titles, then records of a time stamp
// "h : m : s : ms" and twelve counts), for every command that reads them.
// A stamp must be a time of day (hour 0-23, minute and second 0-59,
// millisecond 0-999) and a count must fit the detector's counter
// (kMinCount..kMaxCount); anything else is refused as "<file>:<line>: ...".

#include <string>
#include <string_view>
#include <vector>

#include "reconstruction/likelihood.h"
#include "reconstruction/relative_counts.h"
#include "util/text_table.h"

namespace rpt::reconstruction {

struct CountRecord {
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  Values12 n{};
};

// The time stamp "h : m : s : ms" in words 0..6 of the last record of
// `in`, each part checked against a time of day. Every file of stamped
// records reads its stamps through this.
void ReadTimeOfDay(const rpt::TextTable& in, const std::vector<std::string_view>& words, int* hour,
                   int* minute, int* second, int* millisecond);

// Opens a count file and checks its header line.
rpt::TextTable OpenCountFile(const std::string& path);

// The next record of `in`; false at the end of the file.
bool NextCountRecord(rpt::TextTable& in, CountRecord* record);

// Every record of a count file, for the likelihood, which also refuses a
// negative count (it cannot be a number of photons).
std::vector<CountRecord> ReadCountRecords(const std::string& path);

}  // namespace rpt::reconstruction
