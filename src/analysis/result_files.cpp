/*
 * Loads a folder of analysis results back into arrays for four planes and a height histogram.
 * LoadResults walks the list of file names, notes the absent ones, works out plane and kind from
 * each name, and has ReadPlaneFile or ReadHistogramFile read the file. Both go line by line
 * through Open, GetLine and Split and throw at the first line that does not fit, so one bad file
 * ends the whole load.
 */
#include "analysis/result_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "analysis/analysis_run.h"
#include "analysis/coordinate_reader.h"
#include "analysis/result_writers.h"
#include "util/bounded_input.h"
#include "util/error.h"

namespace rpt::analysis {

namespace {

// Marks a cell that no line of the file lists. ParseNumber accepts finite numbers only, so a value
// read from a file cannot be mistaken for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Result files are a few thousand lines; anything far longer is not one.
constexpr std::size_t kMaxLineLength = 4096;

// The tokens are views into the caller's line, valid only while that text is unchanged. A '\r'
// left at the end of a line counts as white space and so never becomes part of a token.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    if (p == line.size()) break;
    const std::size_t start = p;
    while (p < line.size() && !std::isspace(static_cast<unsigned char>(line[p]))) ++p;
    out.push_back(line.substr(start, p - start));
  }
  return out;
}

// The bin whose position column (centimetres) is c, or -1.
int BinOfColumn(Axis axis, double c) {
  // Each case turns the column back into a bin number, two bins to the centimetre. Bin 0 is at 10
  // for height, 0.5 for radius and -9.5 for x or y; a height of 10.5 gives k = 1.
  double k = 0;
  switch (axis) {
    case Axis::kHeight:
      k = 2 * (c - 10);
      break;
    case Axis::kRadius:
      k = 2 * c - 1;
      break;
    case Axis::kXY:
      k = 2 * c + 19;
      break;
  }
  // Tested before rounding, so lround and the cast see only values that round to a real bin.
  // Written as a negation, the test also turns away NaN.
  if (!(k > -0.5 && k < BinCount(axis) - 0.5)) return -1;
  // Rounding alone would accept positions between bins: height 10.2 gives k near 0.4 and rounds to
  // bin 0, so the bin's own column is compared with c next.
  const int bin = static_cast<int>(std::lround(k));
  // The writer prints exact halves with two decimals; anything else is no cell.
  return std::fabs(PositionColumn(axis, bin) - c) < 1e-6 ? bin : -1;
}

// A histogram count is a number of detections: whole and far below 2^53,
// where a double still holds every integer (and a cast to long long is
// defined).
constexpr double kMaxDetections = 1e15;

std::ifstream Open(const std::string& path) {
  CheckInputFile(path, kMaxResultFileBytes, "result file");
  std::ifstream in(path, std::ios::binary);
  if (!in) ThrowFileError(path, "cannot be opened for reading");
  return in;
}

// False means the plain end of the file; a failed read throws instead, so a file cut short by an
// I/O error is not taken as complete. The line number serves only the message.
bool GetLine(std::ifstream& in, const std::string& path, long line, std::string* text) {
  if (!std::getline(in, *text)) {
    if (in.bad()) ThrowFileError(path, "read error");
    return false;
  }
  if (text->size() > kMaxLineLength) ThrowLineError(path, line, "line too long");
  return true;
}

}  // namespace

const char* PlaneName(Plane p) {
  switch (p) {
    case Plane::kRZ:
      return "R-Z";
    case Plane::kXZ:
      return "X-Z";
    case Plane::kYZ:
      return "Y-Z";
    case Plane::kXY:
      break;
  }
  return "X-Y";
}

const char* FirstAxisName(Plane p) { return p == Plane::kRZ ? "r" : p == Plane::kYZ ? "y" : "x"; }
const char* SecondAxisName(Plane p) { return p == Plane::kXY ? "y" : "z"; }
// X-Y is the one plane whose second axis is not height. These two functions fix the array shape
// and the meaning of j and i, so they must agree with the axis names above.
Axis FirstAxis(Plane p) { return p == Plane::kRZ ? Axis::kRadius : Axis::kXY; }
Axis SecondAxis(Plane p) { return p == Plane::kXY ? Axis::kXY : Axis::kHeight; }

double PlaneResult::LowerA(int j) const { return LowerEdge(FirstAxis(plane), j); }
double PlaneResult::LowerB(int i) const { return LowerEdge(SecondAxis(plane), i); }

PlaneResult& ResultSet::plane(Plane p) {
  // The const overload does the choosing. The cast removes only the const added in this same line,
  // as the object is not const here.
  return const_cast<PlaneResult&>(static_cast<const ResultSet*>(this)->plane(p));
}

const PlaneResult& ResultSet::plane(Plane p) const {
  switch (p) {
    case Plane::kRZ:
      return rz;
    case Plane::kXZ:
      return xz;
    case Plane::kYZ:
      return yz;
    case Plane::kXY:
      break;
  }
  return xy;
}

// Reads lines of two positions and one or two values. `columns` is 3 with a null col4, or 4 with
// both arrays given. The arrays are reset first, so after a throw they hold only the cells read so
// far.
void ReadPlaneFile(const std::string& path, Plane plane, int columns, std::vector<double>* col3,
                   std::vector<double>* col4) {
  const Axis a = FirstAxis(plane), b = SecondAxis(plane);
  const int na = BinCount(a), nb = BinCount(b);
  col3->assign(static_cast<std::size_t>(na) * nb, kNaN);
  if (col4 != nullptr) col4->assign(static_cast<std::size_t>(na) * nb, kNaN);
  std::vector<char> seen(static_cast<std::size_t>(na) * nb, 0);
  std::ifstream in = Open(path);
  std::string text;
  for (long line = 1; GetLine(in, path, line, &text); ++line) {
    const auto tokens = Split(text);
    if (tokens.empty()) continue;
    // This check comes before any token is used, so both positions exist and v, which has four
    // places, is not overrun.
    if (static_cast<int>(tokens.size()) != columns) {
      ThrowLineError(path, line,
                     "expected " + std::to_string(columns) + " numbers, found " +
                         std::to_string(tokens.size()) + " fields");
    }
    double v[4] = {0, 0, 0, 0};
    for (int c = 0; c < columns; ++c) {
      if (!ParseNumber(tokens[c], &v[c])) {
        ThrowLineError(path, line, "\"" + Printable(tokens[c]) + "\" is not a number");
      }
    }
    const int j = BinOfColumn(a, v[0]), i = BinOfColumn(b, v[1]);
    if (j < 0 || i < 0) {
      std::ostringstream what;
      what << "position " << Printable(tokens[0]) << " " << Printable(tokens[1])
           << " cm is no cell of the " << PlaneName(plane) << " grid";
      ThrowLineError(path, line, what.str());
    }
    // The same layout as Grid::Index: the second axis runs fastest, so j = 2, i = 3 is element 2 *
    // nb + 3.
    const std::size_t k = static_cast<std::size_t>(j) * nb + i;
    if (seen[k]) ThrowLineError(path, line, "cell listed twice");
    seen[k] = 1;
    (*col3)[k] = v[2];
    if (col4 != nullptr) (*col4)[k] = v[3];
  }
}

HistogramResult ReadHistogramFile(const std::string& path) {
  HistogramResult h;
  h.found = true;
  std::ifstream in = Open(path);
  std::string text;
  long line = 1;
  // Header, then an empty line.
  if (!GetLine(in, path, line, &text) || text.find("Height Interval") == std::string::npos) {
    ThrowLineError(path, line, "the header \"Height Interval\" is missing");
  }
  bool total_seen = false;
  for (++line; GetLine(in, path, line, &text); ++line) {
    const auto tokens = Split(text);
    if (tokens.empty()) continue;
    if (total_seen) ThrowLineError(path, line, "text after the total");
    if (text.find("Total Detections") != std::string::npos) {
      double total = 0;
      // The two words of the label are tokens 0 and 1, which leaves the number as token 2.
      if (tokens.size() != 3 || !ParseNumber(tokens[2], &total) || total < 0) {
        ThrowLineError(path, line, "the total does not parse");
      }
      if (total > kMaxDetections) {
        ThrowLineError(
            path, line,
            "the total " + Printable(tokens[2]) + " is above 1000000000000000 detections");
      }
      // The limit test above has to come first, since casting a double too large for long long is
      // undefined.
      h.total = static_cast<long long>(total);
      total_seen = true;
      continue;
    }
    // The label holds blanks ("< 0.11 m"); the count and percentage end the line.
    double count = 0, percent = 0;
    // Counting from the end copes with labels of different length: "< 0.11 m 12 3.4" has five
    // tokens and "0.12 m 12 3.4" four, yet the count is the last but one in both.
    if (tokens.size() < 3 || !ParseNumber(tokens[tokens.size() - 2], &count) ||
        !ParseNumber(tokens[tokens.size() - 1], &percent) || count < 0) {
      ThrowLineError(path, line, "expected a height class, its count and its percentage");
    }
    if (count > kMaxDetections) {
      ThrowLineError(path, line,
                     "the count " + Printable(tokens[tokens.size() - 2]) +
                         " is above 1000000000000000 detections");
    }
    if (h.labels.size() == static_cast<std::size_t>(HeightHistogram::kClasses)) {
      ThrowLineError(path, line, "more than 45 height classes");
    }
    // The tokens point into text, so this difference is the offset at which the count starts.
    // Everything before it is the label, whose inner blanks are kept while the outer ones are
    // trimmed.
    const std::size_t label_end = tokens[tokens.size() - 2].data() - text.data();
    std::string label = text.substr(0, label_end);
    label.erase(0, label.find_first_not_of(' '));
    label.erase(label.find_last_not_of(' ') + 1);
    h.labels.push_back(label);
    h.counts.push_back(static_cast<long long>(count));
    h.percent.push_back(percent);
  }
  // By now line is one past the last line read, so the message points to where the total would
  // have stood.
  if (!total_seen) ThrowLineError(path, line, "the line \"Total Detections\" is missing");
  if (h.labels.size() != static_cast<std::size_t>(HeightHistogram::kClasses)) {
    ThrowFileError(path, "expected 45 height classes, found " + std::to_string(h.labels.size()));
  }
  return h;
}

ResultSet LoadResults(const std::string& folder) {
  namespace fs = std::filesystem;
  // With an error code, a folder that cannot be examined gives the message below instead of a
  // filesystem exception.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) ThrowFileError(folder, "is not a folder");
  ResultSet set;
  set.folder = folder;
  // Plane and size are set before any file is read, so a plane without files still has its proper
  // dimensions.
  for (Plane p : {Plane::kRZ, Plane::kXZ, Plane::kYZ, Plane::kXY}) {
    PlaneResult& r = set.plane(p);
    r.plane = p;
    r.na = BinCount(FirstAxis(p));
    r.nb = BinCount(SecondAxis(p));
  }
  auto path_of = [&](const char* name) { return (fs::path(folder) / name).string(); };
  // Besides answering, this adds an absent name to set.missing, so it must be called just once for
  // each file.
  auto found = [&](const char* name) {
    std::error_code e;
    if (fs::is_regular_file(path_of(name), e)) return true;
    set.missing.push_back(name);
    return false;
  };
  for (const char* name : kResultFiles) {
    const std::string file = name;
    const std::string path = path_of(name);
    if (!found(name)) continue;
    if (file == "Axial Segregation Complete.txt") {
      set.histogram = ReadHistogramFile(path);
      continue;
    }
    const bool sd = file.rfind("SD-", 0) == 0;
    const bool occupancy = file[0] == 'D' && file.size() == 7;  // DXZ.txt, DYZ.txt, DXY.txt
    // The plane is cut out of the name: "DXZ.txt" gives "XZ", "X-Y.txt" gives "X-Y", and an "SD-"
    // name gives the three characters after that prefix.
    const std::string key = sd          ? file.substr(3, 3)
                            : occupancy ? file.substr(1, 2)
                                        : file.substr(0, 3);
    // R-Z is the default for any key not matched below, so a new kind of file name in the list
    // needs its own case here.
    Plane p = Plane::kRZ;
    if (key == "X-Z" || key == "XZ") p = Plane::kXZ;
    if (key == "Y-Z" || key == "YZ") p = Plane::kYZ;
    if (key == "X-Y" || key == "XY") p = Plane::kXY;
    PlaneResult& r = set.plane(p);
    r.files_found.push_back(file);
    if (occupancy) {
      // Occupancy files have a single value column, hence three columns and no second array.
      ReadPlaneFile(path, p, 3, &r.occupancy, nullptr);
    } else if (sd) {
      ReadPlaneFile(path, p, 4, &r.sd_a, &r.sd_b);
    } else if (p == Plane::kXY) {
      // X-Y.txt lists the mean vy before the mean vx.
      ReadPlaneFile(path, p, 4, &r.mean_b, &r.mean_a);
    } else {
      ReadPlaneFile(path, p, 4, &r.mean_a, &r.mean_b);
    }
  }
  // Each name is either read or added to missing once, so equal sizes mean that nothing was found.
  // A folder with just one of the files still loads.
  if (set.missing.size() == std::size(kResultFiles)) {
    ThrowFileError(folder, "holds none of the analysis result files");
  }
  return set;
}

}  // namespace rpt::analysis
