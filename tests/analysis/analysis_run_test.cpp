/*
 * Runs the whole analysis on small coordinate files in a temporary folder and compares the result
 * files byte by byte. Most tests build their input with Record and Helix, call RunAnalysis, and
 * take a snapshot of the result folder with Outputs. Comparing two snapshots shows changed
 * contents as well as missing or extra files, which is how the tests prove that a failed or
 * cancelled run leaves earlier results alone. The same input is also run through different
 * lookups, read modes and piece sizes, which must not change a single byte.
 */
#include "analysis/analysis_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "util/error.h"

namespace rpt::analysis {
namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(RPT_FIXTURES_DIR) + "/analysis/";

// Binary mode keeps line ends as they are, so comparisons cover the exact bytes.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Gives one line in the fixed-column layout: 73 characters, including a trailing blank, and the
// line break, 74 bytes in all. Hour, minute and second stay the same; the interval field carries
// the time step between records.
std::string Record(int ms, double x, double y, double z, int interval_ms = 100) {
  char line[160];
  std::snprintf(line, sizeof line, "%2d %s %2d %s %2d %s %3d %8d %s %3d %+18.5f %+9.5f %+9.5f \n",
                10, ":", 15, ":", 42, ":", ms, 0, ":", interval_ms, x, y, z);
  return line;
}

const std::string kHeader =
    "      Time             Sampling Time             X         Y         Z\n\n";

// A helix through the vessel: many cells, every grid, some clamped samples.
std::string Helix(int records) {
  // The angle grows by 0.05 per record on a radius of 0.06 m, and the height swings between 0.1
  // and 0.5 m. At 100 ms per step the speed around the axis is about 0.03 m/s.
  std::string text = kHeader;
  for (int k = 0; k < records; ++k) {
    const double t = k * 0.05;
    text += Record(k % 1000, 0.06 * std::cos(t), 0.06 * std::sin(t), 0.3 + 0.2 * std::sin(0.1 * t));
  }
  return text;
}

class AnalysisRun : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name make the folder unique, so tests running at the same time do not
    // delete each other's files.
    dir_ =
        fs::temp_directory_path() / ("rpt_analysis_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The result folder has to exist before a run; RunAnalysis reports a missing one as an error.
    fs::create_directories(dir_ / "results");
    params_.vel_min = -1, params_.vel_max = 1, params_.min_count = 0;
    params_.x_min = -0.01, params_.x_max = 0.01, params_.y_min = -0.01, params_.y_max = 0.01;
    params_.z_min = 0.2, params_.z_max = 0.4;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Results() const { return (dir_ / "results").string(); }
  // Maps file name to contents. Everything in the folder is taken, so a leftover temporary file
  // would also make two snapshots differ.
  std::map<std::string, std::string> Outputs() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir_ / "results")) {
      out[e.path().filename().string()] = Read(e.path());
    }
    return out;
  }

  fs::path dir_;
  AnalysisParams params_;
};

// Three records 2 mm apart in x at z = 0.2025 m, 100 ms apart: two samples,
// every grid holds them in one cell. Worked by hand:
//   midpoints x 0.001 and 0.003 (x bin 19, +0.00 cm), y 0 (bin 19), z bin 20 (+20.00 cm)
//   vx = 0.01 both; vz = vy = 0; vr = 0.01 (from r = 0 to 0.001) and 0.02
TEST_F(AnalysisRun, EveryFileOfAWorkedExample) {
  const AnalysisSummary s = RunAnalysis(kFixtures + "three_records.txt", Results(), params_);
  EXPECT_EQ(s.records, 3);
  EXPECT_EQ(s.samples, 2);
  auto out = Outputs();
  ASSERT_EQ(out.size(), 11u);
  // The mean of 0.01 and 0.02 is 0.015. The positions are cell centres in centimetres, so the
  // first radius bin, 0 to 1 cm wide or less, is printed as the value the file format fixes.
  EXPECT_EQ(out["R-Z.txt"], "    +0.50    +20.00  +0.01500  +0.00000\n");
  EXPECT_EQ(out["X-Z.txt"], "    +0.00    +20.00  +0.01000  +0.00000 \n");
  EXPECT_EQ(out["Y-Z.txt"], "    +0.00    +20.00  +0.00000  +0.00000 \n");
  // This file has vx, 0.01, in its last column, while X-Z.txt has it in the column before the
  // last.
  EXPECT_EQ(out["X-Y.txt"], "    +0.00     +0.00  +0.00000  +0.01000 \n");
  EXPECT_EQ(out["DXZ.txt"], "    +0.00    +20.00 +100.00000 \n");
  EXPECT_EQ(out["DYZ.txt"], "    +0.00    +20.00 +100.00000 \n");
  EXPECT_EQ(out["DXY.txt"], "    +0.00     +0.00 +100.00000 \n");
  // The deviation divides by the number of samples: both values lie 0.005 from the mean, which
  // gives 0.005. Dividing by n - 1 would give 0.00707.
  EXPECT_EQ(out["SD-R-Z.txt"], "    +0.50    +20.00  +0.00500  +0.00000\n");
  EXPECT_EQ(out["SD-X-Z.txt"], "    +0.00    +20.00  +0.00000  +0.00000\n");
  EXPECT_EQ(out["SD-Y-Z.txt"], "    +0.00    +20.00  +0.00000  +0.00000\n");
  const std::string& h = out["Axial Segregation Complete.txt"];
  EXPECT_NE(h.find("\n      0.21 m                       2      100.00\n"), std::string::npos);
  EXPECT_EQ(Lines(h), 48);
  // The last 39 characters are the line break before the total line and that line itself.
  EXPECT_EQ(h.substr(h.size() - 39), "\nTotal Detections                   2 \n");

  params_.min_count = 2;  // strictly greater: the two-sample cells go
  RunAnalysis(kFixtures + "three_records.txt", Results(), params_);
  out = Outputs();
  for (const char* f : {"R-Z.txt", "X-Z.txt", "DXY.txt", "SD-Y-Z.txt"}) EXPECT_EQ(out[f], "") << f;
}

TEST_F(AnalysisRun, OneRecordGivesEmptyGridsAndACompleteHistogram) {
  // An empty cell has 0 samples, which is greater than -1, so the count limit alone would let it
  // through.
  params_.min_count = -1;  // even so, no empty cell is written
  const AnalysisSummary s = RunAnalysis(kFixtures + "one_record.txt", Results(), params_);
  EXPECT_EQ(s.records, 1);
  EXPECT_EQ(s.samples, 0);
  for (const auto& [name, text] : Outputs()) {
    if (name == "Axial Segregation Complete.txt") {
      EXPECT_EQ(Lines(text), 48);
      // With no samples a percentage would be 0 / 0; the histogram must still be complete and hold
      // plain numbers.
      EXPECT_EQ(text.find("nan"), std::string::npos);
      EXPECT_EQ(text.substr(text.size() - 39), "\nTotal Detections                   0 \n");
    } else {
      EXPECT_EQ(text, "") << name;
    }
  }
}

TEST_F(AnalysisRun, MeanDeviationAndOccupancyFilesAgreeAndASecondRunIsIdentical) {
  const fs::path input = dir_ / "helix.txt";
  Write(input, Helix(3000));
  params_.x_min = -0.03, params_.x_max = 0.03, params_.y_min = -0.03, params_.y_max = 0.03;
  params_.vel_min = -0.05, params_.vel_max = 0.05;
  params_.min_count = 0;
  const AnalysisSummary s = RunAnalysis(input.string(), Results(), params_);
  // Each record after the first forms one sample with the record before it, so 3000 records give
  // 2999.
  EXPECT_EQ(s.samples, 2999);
  const auto first = Outputs();
  for (auto [mean, sd, occ] : {std::tuple{"X-Z.txt", "SD-X-Z.txt", "DXZ.txt"},
                               std::tuple{"Y-Z.txt", "SD-Y-Z.txt", "DYZ.txt"}}) {
    const std::string& m = first.at(mean);
    // Guards against a comparison of empty or nearly empty files, which would pass without showing
    // anything.
    ASSERT_GT(Lines(m), 10) << mean;
    EXPECT_EQ(Lines(first.at(sd)), Lines(m)) << sd;
    EXPECT_EQ(Lines(first.at(occ)), Lines(m)) << occ;
    // Same cells in the same order: the position columns agree line by line.
    std::istringstream a(m), b(first.at(sd)), c(first.at(occ));
    std::string la, lb, lc;
    double total = 0;
    while (std::getline(a, la) && std::getline(b, lb) && std::getline(c, lc)) {
      // The first 20 characters cover both position columns; the values start after them.
      ASSERT_EQ(la.substr(0, 20), lb.substr(0, 20));
      ASSERT_EQ(la.substr(0, 20), lc.substr(0, 20));
      total += std::stod(lc.substr(20));
    }
    // With a count limit of 0 every cell that holds a sample is written, so the percentages must
    // add up to 100. The tolerance allows for the rounding of each printed value.
    EXPECT_NEAR(total, 100.0, 1e-3) << occ;
  }
  EXPECT_EQ(Lines(first.at("SD-R-Z.txt")), Lines(first.at("R-Z.txt")));
  EXPECT_EQ(Lines(first.at("DXY.txt")), Lines(first.at("X-Y.txt")));

  RunAnalysis(input.string(), Results(), params_);
  EXPECT_EQ(Outputs(), first);

  // The scanning lookup, the two-pass reads (helper thread or plain sequential)
  // and pieces of any size write exactly the same files.
  AnalysisOptions scan;
  scan.lookup = BinLookup::kScan;
  RunAnalysis(input.string(), Results(), params_, scan);
  EXPECT_EQ(Outputs(), first);
  AnalysisOptions sequential;
  sequential.two_passes = true;
  sequential.read_ahead = false;
  RunAnalysis(input.string(), Results(), params_, sequential);
  EXPECT_EQ(Outputs(), first);
  AnalysisOptions read_ahead;
  read_ahead.two_passes = true;
  RunAnalysis(input.string(), Results(), params_, read_ahead);
  EXPECT_EQ(Outputs(), first);
  // A record is 74 bytes, so pieces of 1 byte are smaller than a record, and pieces of 97 bytes
  // end at changing places inside the lines.
  for (std::size_t piece_bytes : {1, 97, 4096}) {
    AnalysisOptions pieces;
    pieces.piece_bytes = piece_bytes;
    RunAnalysis(input.string(), Results(), params_, pieces);
    EXPECT_EQ(Outputs(), first) << piece_bytes;
  }
}

// Records whose time step forms no sample, alone, in runs and next to the
// first record: pieces that begin or end anywhere among them form the same
// samples, counts and files as one former that takes every record in turn.
TEST_F(AnalysisRun, PiecesStartingAnywhereFormTheSamplesOfOneStream) {
  std::string text = kHeader;
  for (int k = 0; k < 400; ++k) {
    const double t = k * 0.05;
    // Zero and negative intervals form no sample. The conditions overlap to give single records
    // and runs: 38, 39 and 40 all have a zero interval, so a piece starting there has to look past
    // several records for the one its next sample depends on.
    const int interval_ms = k == 1 || k % 7 == 3 || k % 13 < 2 ? 0 : k % 17 == 5 ? -20 : 100;
    text += Record(k % 1000, 0.06 * std::cos(t), 0.06 * std::sin(t), 0.3 + 0.2 * std::sin(0.1 * t),
                   interval_ms);
  }
  const fs::path input = dir_ / "steps.txt";
  Write(input, text);
  AnalysisOptions stream;
  // The plain sequential read is the reference that all piece sizes are compared with.
  stream.two_passes = true;
  stream.read_ahead = false;
  const AnalysisSummary want = RunAnalysis(input.string(), Results(), params_, stream);
  const auto files = Outputs();
  // Makes sure the input really holds many skipped steps; otherwise the equality below would prove
  // little.
  ASSERT_GT(want.skipped_time_steps, 60);
  // 74 and 222 bytes are exactly one and three full records, while 97 and 150 make the borders
  // drift through the lines.
  for (std::size_t piece_bytes : {1, 74, 97, 150, 222, 4096}) {
    AnalysisOptions pieces;
    pieces.piece_bytes = piece_bytes;
    const AnalysisSummary got = RunAnalysis(input.string(), Results(), params_, pieces);
    EXPECT_EQ(got.records, want.records) << piece_bytes;
    EXPECT_EQ(got.samples, want.samples) << piece_bytes;
    EXPECT_EQ(got.skipped_time_steps, want.skipped_time_steps) << piece_bytes;
    EXPECT_EQ(Outputs(), files) << piece_bytes;
  }
}

// Records are parsed ahead in blocks or in pieces at once; an error far into
// the file still names its own line, the first bad one in file order even when
// a later piece holds another (a line too long for any reader here), and the
// old results stay.
TEST_F(AnalysisRun, BadRecordDeepInALongFileIsReportedByItsLine) {
  std::string text = Helix(20000);
  std::size_t at = 0;
  for (int line = 1; line < 17003; ++line) at = text.find('\n', at) + 1;
  text.insert(at, "10 : 15 : 42 : 0 0 : 100 +0.01 +0.02\n");
  for (int line = 17003; line < 19000; ++line) at = text.find('\n', at) + 1;
  text.insert(at, "10 : 15 : 42 : 0 0 : 100 +0.01 +0.02 x\n" +
                      std::string(CoordinateReader::kMaxLine + 10, '7') + "\n");
  Write(dir_ / "long.txt", text);
  struct Way {
    bool two_passes, read_ahead;
    std::size_t piece_bytes;
  };
  // The file is about 1.5 MB, so pieces of 1 << 20 bytes put both bad places in the second piece.
  // Pieces of 4096 bytes hold some 55 records and put them in different pieces, where the later
  // error may be found first but must not be reported.
  for (const Way way : {Way{false, true, 1 << 20}, Way{false, true, 4096}, Way{false, true, 1},
                        Way{true, true, 1 << 20}, Way{true, false, 1 << 20}}) {
    AnalysisOptions o;
    o.two_passes = way.two_passes;
    o.read_ahead = way.read_ahead;
    o.piece_bytes = way.piece_bytes;
    try {
      RunAnalysis((dir_ / "long.txt").string(), Results(), params_, o);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("long.txt:17003: record has 12 fields"),
                std::string::npos)
          << e.what();
    }
    // No run has succeeded in this test, so the folder must be empty, without partial results or
    // temporary files.
    EXPECT_TRUE(Outputs().empty());
  }
}

// Layout variations a reader must take in its stride: CRLF line ends, blank
// lines, no final line break, any separator word however long.
TEST_F(AnalysisRun, ToleratedLayoutsGiveTheSameResults) {
  const std::string clean = kHeader + Record(0, 0.0, 0.0, 0.2025) +
                            Record(100, 0.002, 0.0, 0.2025) + Record(200, 0.004, 0.0, 0.2025);
  Write(dir_ / "clean.txt", clean);
  RunAnalysis((dir_ / "clean.txt").string(), Results(), params_);
  const auto want = Outputs();

  std::string crlf;
  for (char c : clean) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string long_separator = clean;
  // Swaps the colon before the first record's interval for a word of 600 slashes. The reader
  // counts separators as fields but does not compare their text.
  long_separator.replace(long_separator.find(" : 100 "), 3, " " + std::string(600, '/') + " ");
  const std::string variants[] = {
      crlf,
      clean.substr(0, clean.size() - 2),  // no trailing blank and line break
      kHeader + "\n\n" + Record(0, 0.0, 0.0, 0.2025) + "\n" + Record(100, 0.002, 0.0, 0.2025) +
          "   \n" + Record(200, 0.004, 0.0, 0.2025) + "\n\n",
      long_separator,
      std::string(600, 'T') + clean.substr(clean.find(' ', clean.find_first_not_of(' '))),
  };
  // The last variant swaps the first header word for 600 letters: header words are counted, not
  // compared.
  for (const std::string& v : variants) {
    Write(dir_ / "variant.txt", v);
    RunAnalysis((dir_ / "variant.txt").string(), Results(), params_);
    EXPECT_EQ(Outputs(), want) << v;
  }
}

TEST_F(AnalysisRun, BadInputIsRefusedNamingFileAndLineAndKeepsEarlierResults) {
  RunAnalysis(kFixtures + "three_records.txt", Results(), params_);
  const auto before = Outputs();
  const std::string good = Record(0, 0.0, 0.0, 0.2) + Record(100, 0.001, 0.0, 0.2);
  struct Case {
    std::string text, message;
  } cases[] = {
      {kHeader + good + "10 : 15 : 42 : 300        0 : 100           +0.00400  +0.00000\n",
       ":5: record has 12 fields, expected 13"},
      {kHeader + good + Record(300, 0.0, 0.0, 0.2).substr(0, 72) + " 1 2\n",
       ":5: record has 15 fields"},
      {kHeader + Record(0, 0.0, 0.0, 0.2) + "10 : 15 : 42 : 300 0 : 100 +0.004 abc +0.2\n",
       ":4: field 12 (Y) \"abc\" is not a finite number"},
      {kHeader + good + "10 : 15 : 42 : 300 0 : 100 nan 0 0.2\n", ":5: field 11 (X) \"nan\""},
      {kHeader + good + "10 : 15 : 42 : 300 0 : 1O0 0 0 0.2\n",
       ":5: field 10 (interval milliseconds)"},
      {kHeader + good + "10 : 15 : 42 : 300 0 : 100 ++0.1 0 0.2\n", ":5: field 11 (X)"},
      {"", "ends inside its header (0 of the 6"},
      {"Time Sampling Time X\n", "ends inside its header (4 of the 6"},
      {"Time Sampling Time X Y Z 10\n" + good, ":1: header has more than 6 words"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const fs::path input = dir_ / "bad.txt";
    Write(input, c.text);
    try {
      RunAnalysis(input.string(), Results(), params_);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      const std::string what = e.what();
      // The message must start with the path of the input file; rfind from position 0 tests just
      // that prefix.
      EXPECT_EQ(what.rfind(input.string(), 0), 0u) << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << what;
    }
    EXPECT_EQ(Outputs(), before);  // also: no temporary file left behind
  }
}

TEST_F(AnalysisRun, CancelledRunReplacesNothing) {
  RunAnalysis(kFixtures + "three_records.txt", Results(), params_);
  const auto before = Outputs();
  // The input must be long enough for the run to ask about cancelling at least twice.
  Write(dir_ / "helix.txt", Helix(150000));
  AnalysisOptions o;
  int polls = 0;
  o.cancelled = [&] { return ++polls == 2; };
  EXPECT_THROW(RunAnalysis((dir_ / "helix.txt").string(), Results(), params_, o), Cancelled);
  // Exactly two polls show that the run stops at the first yes and does not ask again.
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(Outputs(), before);
}

TEST_F(AnalysisRun, MissingInputOrResultFolderIsReported) {
  try {
    RunAnalysis((dir_ / "nothing.txt").string(), Results(), params_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("nothing.txt: cannot be opened"), std::string::npos);
  }
  EXPECT_TRUE(Outputs().empty());
  try {
    RunAnalysis(kFixtures + "three_records.txt", (dir_ / "no folder").string(), params_);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    // The error names the result file that could not be created, not only the folder.
    EXPECT_NE(
        std::string(e.what()).find("no folder/Axial Segregation Complete.txt: cannot be created"),
        std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace rpt::analysis
