/*
 * Reads and writes the twelve-detector calibration table as CSV. The reader finds the header
 * first, because it decides whether nine or ten fields are due, then checks each row completely
 * before storing it, and stops at the first fault with the file and line. The writer picks the
 * header from the gains and prints each number in a form that reads back exactly, so both
 * directions must keep the same column order.
 */
#include "util/setup_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "util/atomic_file.h"
#include "util/bounded_input.h"
#include "util/c_locale.h"
#include "util/error.h"
#include "util/physical_limits.h"
#include "util/text_table.h"

namespace rpt {

namespace {

constexpr int kRows = 12;

std::string Trim(const std::string& s) {
  // Stripping \r lets files with CRLF line ends pass, since getline leaves it at the end of the
  // line.
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream ss(line);
  std::string field;
  while (std::getline(ss, field, ',')) fields.push_back(Trim(field));
  // getline yields nothing after a final comma: "1,2," gives two fields, and this adds the empty
  // third, so the field count comes out right.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

// Shortest text that reads back to the same double.
std::string Shortest(double v) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough and the result's
  // error code needs no test.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

CalibrationSetup ReadSetupFile(const std::string& path) {
  const CLocaleScope c_locale;
  CheckInputFile(path, kMaxSmallFileBytes, "setup file");
  std::ifstream in(path);
  if (!in) ThrowFileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  std::string line;
  long lineNo = 0;
  bool header = false;
  bool withGain = false;
  while (!header && std::getline(in, line)) {
    ++lineNo;
    const std::string t = Trim(line);
    if (t.empty()) continue;
    // Trim leaves these bytes in place, so the header comparison would fail on a line that looks
    // correct in an editor. Testing for them first gives a message that explains it.
    if (lineNo == 1 && t.rfind("\xEF\xBB\xBF", 0) == 0) {
      ThrowLineError(path, lineNo,
                     "starts with a UTF-8 byte-order mark (bytes EF BB BF); save the file "
                     "without it");
    }
    withGain = t == kSetupHeaderWithGain;
    if (t != kSetupHeader && !withGain) {
      ThrowLineError(
          path, lineNo,
          std::string("expected the header \"") + kSetupHeader + "\" (or with \",gain\")");
    }
    header = true;
  }
  const std::size_t fields = withGain ? 10 : 9;
  if (!header) ThrowFileError(path, "is empty (no setup header)");
  CalibrationSetup setup{};
  int rows = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Blank lines are skipped but still counted, so reported line numbers match the file.
    if (Trim(line).empty()) continue;
    if (rows == kRows) ThrowLineError(path, lineNo, "more than twelve detector rows");
    const std::vector<std::string> f = SplitCsv(line);
    if (f.size() != fields) {
      ThrowLineError(
          path, lineNo,
          "expected " + std::to_string(fields) + " fields, found " + std::to_string(f.size()));
    }
    // The last entry starts at 1, so a nine-column row, which never fills it, gets gain 1.
    double v[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (std::size_t i = 0; i < fields; ++i) {
      if (!ParseDouble(f[i], &v[i]) || !std::isfinite(v[i])) {
        ThrowLineError(
            path, lineNo,
            "field " + std::to_string(i + 1) + " (\"" + Printable(f[i]) + "\") is not a number");
      }
    }
    // Detector n must be the n-th row, which rules out duplicates, gaps and reordering: a second
    // row numbered 3 fails with "expected detector 2". The index into setup relies on this.
    if (v[0] != rows + 1) {
      ThrowLineError(path, lineNo, "expected detector " + std::to_string(rows + 1));
    }
    // A dead time or an attenuation coefficient below zero has no physical
    // meaning (the counts would grow with the dead time or the path).
    for (int i = 1; i <= 3; ++i) {
      // Exactly 1000 cm either way is still accepted.
      if (std::fabs(v[i]) > kMaxDetectorPositionCm) {
        ThrowLineError(path, lineNo,
                       std::string(i == 1   ? "x_cm"
                                   : i == 2 ? "y_cm"
                                            : "z_cm") +
                           " " + Printable(f[i]) +
                           " is outside -1000 to 1000 cm (10 m either way)");
      }
    }
    if (v[4] < 0) ThrowLineError(path, lineNo, "dead_time_s " + Printable(f[4]) + " is below 0");
    if (v[5] < 0) ThrowLineError(path, lineNo, "mu_per_m " + Printable(f[5]) + " is below 0");
    // A gain of 0 would be a dead detector, which no model fits.
    if (withGain && !(v[9] > 0))
      ThrowLineError(path, lineNo, "gain " + Printable(f[9]) + " is not above 0");
    // Filled by position, so the members of DetectorSetup must stay in the order of the file's
    // columns.
    setup[rows] = DetectorSetup{v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    ++rows;
  }
  if (rows != kRows) {
    ThrowLineError(path, lineNo, "holds " + std::to_string(rows) + " detector rows, twelve needed");
  }
  return setup;
}

bool HasGain(const CalibrationSetup& setup) {
  for (const DetectorSetup& d : setup) {
    // Exact comparison is right here: 1.0 is the default and survives saving and loading
    // unchanged.
    if (d.gain != 1.0) return true;
  }
  return false;
}

void WriteSetupFile(const std::string& path, const CalibrationSetup& setup) {
  AtomicFile file(path);
  // Commit comes last, so an exception while the rows are being built leaves the file uncommitted.
  WriteSetupFile(file, setup);
  file.Commit();
}

void WriteSetupFile(AtomicFile& file, const CalibrationSetup& setup) {
  const CLocaleScope c_locale;
  // Decided once for the whole table, so the header and every row agree on the number of columns.
  const bool withGain = HasGain(setup);
  std::fprintf(file.get(), "%s\n", withGain ? kSetupHeaderWithGain : kSetupHeader);
  for (int n = 0; n < kRows; ++n) {
    const DetectorSetup& d = setup[n];
    std::string row = std::to_string(n + 1);
    // This order must match the header and the positions the reader stores from.
    for (double v : {d.x_cm, d.y_cm, d.z_cm, d.dead_time_s, d.mu_per_m, d.ea0, d.ea1, d.ea2}) {
      row += ',' + Shortest(v);
    }
    if (withGain) row += ',' + Shortest(d.gain);
    std::fprintf(file.get(), "%s\n", row.c_str());
  }
}

}  // namespace rpt
