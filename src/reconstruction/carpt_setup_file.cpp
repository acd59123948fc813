#include "reconstruction/carpt_setup_file.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "reconstruction/c_locale.h"
#include "util/error.h"

namespace rpt::reconstruction {
namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

CarptSetup LoadCarptSetupCsv(const std::string& path) {
  const CLocaleScope c_locale;
  std::ifstream in(path);
  if (!in) ThrowFileError(path, std::string("cannot be opened: ") + std::strerror(errno));
  CarptSetup setup;
  std::array<bool, 12> seen{};
  std::string line;
  long number = 0;
  bool header = false;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty()) continue;
    if (!header) {
      std::string compact;
      for (char c : line) {
        if (c != ' ' && c != '\t') compact += c;
      }
      if (compact != kSetupCsvHeader) {
        ThrowLineError(path, number,
                       std::string("expected the header \"") + kSetupCsvHeader + "\"");
      }
      header = true;
      continue;
    }
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
      const size_t comma = line.find(',', start);
      cells.push_back(Trim(line.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (cells.size() != 9) {
      ThrowLineError(path, number, "expected 9 fields, found " + std::to_string(cells.size()));
    }
    double v[9];
    for (int k = 0; k < 9; ++k) {
      char* end = nullptr;
      v[k] = std::strtod(cells[k].c_str(), &end);
      if (cells[k].empty() || *end != '\0') {
        ThrowLineError(path, number,
                       "field " + std::to_string(k + 1) + " \"" + cells[k] + "\" is not a number");
      }
    }
    const int detector = static_cast<int>(v[0]);
    if (detector != v[0] || detector < 1 || detector > 12) {
      ThrowLineError(path, number, "detector \"" + cells[0] + "\" is not a number from 1 to 12");
    }
    if (seen[detector - 1]) {
      ThrowLineError(path, number, "detector " + cells[0] + " appears twice");
    }
    seen[detector - 1] = true;
    CarptDetector& d = setup.detectors[detector - 1];
    d.x_cm = v[1];
    d.y_cm = v[2];
    d.z_cm = v[3];
    d.ea0 = v[6];
    d.ea1 = v[7];
    d.ea2 = v[8];
  }
  if (!header) ThrowFileError(path, "is empty; expected a detector setup");
  for (int i = 0; i < 12; ++i) {
    if (!seen[i]) ThrowFileError(path, "has no row for detector " + std::to_string(i + 1));
  }
  return setup;
}

}  // namespace rpt::reconstruction
