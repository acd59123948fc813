/*
 * Reads small comma-separated files into trimmed text fields and converts single fields to numbers
 * when asked. ReadCsvRows refuses a row whose field count differs from `fields`, so CsvNumber and
 * CsvTimeOfDay index the row unchecked: their index must be from 0 to below that count. The line
 * number kept in each row lets a later conversion error still point at its source line.
 */
#include "util/csv_rows.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "util/bounded_input.h"
#include "util/error.h"
#include "util/text_table.h"

namespace rpt {

namespace {

// The carriage return is trimmed too, so lines ending in CR LF compare equal to the header.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<CsvRow> ReadCsvRows(const std::string& path, const std::string& header, int fields,
                                const char* what) {
  CheckInputFile(path, kMaxTableFileBytes, what);
  std::ifstream in(path);
  if (!in) ThrowFileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  std::vector<CsvRow> rows;
  std::string line;
  long number = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++number;
    const std::string t = Trim(line);
    if (t.empty()) continue;
    if (first && t == header) {
      first = false;
      continue;
    }
    first = false;
    CsvRow row;
    row.line = number;
    std::stringstream ss(t);
    std::string field;
    while (std::getline(ss, field, ',')) row.fields.push_back(Trim(field));
    // getline yields no field after a final comma: "1,2," gives two in the loop, and the empty
    // third is added here.
    if (t.back() == ',') row.fields.push_back("");
    if (static_cast<int>(row.fields.size()) != fields) {
      ThrowLineError(path, number,
                     "expected " + std::to_string(fields) + " fields (" + header + "), found " +
                         std::to_string(row.fields.size()));
    }
    rows.push_back(std::move(row));
  }
  // A file holding just the header ends here too.
  if (rows.empty()) ThrowFileError(path, std::string("holds no rows (") + header + ")");
  return rows;
}

double CsvNumber(const std::string& path, const CsvRow& row, int index, const char* name) {
  double v = 0;
  if (!ParseDouble(row.fields[index], &v) || !std::isfinite(v)) {
    ThrowLineError(path, row.line,
                   std::string(name) + " \"" + Printable(row.fields[index]) + "\" is not a number");
  }
  return v;
}

double CsvTimeOfDay(const std::string& path, const CsvRow& row, int index, const char* name) {
  const std::string& f = row.fields[index];
  int h = 0, m = 0;
  double s = 0;
  // The length test comes first since it guards f[2], f[5] and substr(6); "9:05:00" is refused,
  // "09:05:00" passes.
  const bool shaped = f.size() >= 8 && f[2] == ':' && f[5] == ':';
  // The negated tests on the seconds also refuse a NaN.
  if (!shaped || !ParseInt(f.substr(0, 2), &h) || !ParseInt(f.substr(3, 2), &m) ||
      !ParseDouble(f.substr(6), &s) || h < 0 || h > 23 || m < 0 || m > 59 || !(s >= 0) ||
      !(s < 60)) {
    ThrowLineError(path, row.line,
                   std::string(name) + " \"" + Printable(f) + "\" is not a time hh:mm:ss.mmm");
  }
  // "01:02:03.5" gives 3600 + 120 + 3.5 = 3723.5.
  return h * 3600.0 + m * 60.0 + s;
}

}  // namespace rpt
