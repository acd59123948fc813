#pragma once
// Small comma-separated tables of numbers typed or exported by hand (a
// tracer's path, known positions): an optional header line, then one row per
// non-blank line with a fixed number of fields. Fields are trimmed; numbers
// are parsed without the process locale.

#include <string>
#include <vector>

namespace rpt {

struct CsvRow {
  long line = 0;  // 1-based line in the file, for messages
  std::vector<std::string> fields;
};

// Reads every row. The first non-blank line is skipped when it equals
// `header` exactly. Throws rpt::Error naming the file (missing, too large, no
// rows) or the line (a wrong field count).
std::vector<CsvRow> ReadCsvRows(const std::string& path, const std::string& header, int fields,
                                const char* what);

// Field `index` (from 0) of a row as a finite number; throws
// "<file>:<line>: <name> "<text>" is not a number".
double CsvNumber(const std::string& path, const CsvRow& row, int index, const char* name);

// "hh:mm:ss.mmm" (or "hh:mm:ss") as seconds of the day; throws naming the line.
double CsvTimeOfDay(const std::string& path, const CsvRow& row, int index, const char* name);

}  // namespace rpt
