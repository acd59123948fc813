// The `rpt` tool as a user meets it: the real executable in a scratch
// workspace, its exit status (0 done, 1 refused or failed, 130 cancelled with
// Ctrl-C), what it prints, and the files it leaves.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/program_run.h"
#include "util/provenance.h"

namespace {

namespace fs = std::filesystem;

using rpt_test::Outcome;
using rpt_test::ReadAll;

class RptTool : public ::testing::Test {
 protected:
  // Starts `rpt args...` in the workspace; stdout and stderr go to files.
  pid_t Start(const std::vector<std::string>& args) {
    return rpt_test::StartProgram(RPT_CLI, args, dir_);
  }
  Outcome Wait(pid_t pid) { return rpt_test::WaitProgram(pid, dir_); }
  Outcome Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  const rpt_test::ScratchDir scratch_{"cli"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(RptTool, InitCreatesTheFiveFoldersAndSucceeds) {
  const Outcome o = Run({"init", "ws"});
  EXPECT_EQ(o.status, 0) << o.err;
  for (const char* folder : {"RPT1 Counts", "RPT2 Coordinates", "RPT3 Results",
                             "RPT4 MonteCarloSimCounts", "RPT5 Calibration"}) {
    EXPECT_TRUE(fs::is_directory(dir_ / "ws" / folder)) << folder;
  }
  EXPECT_EQ(o.out, fs::absolute(dir_ / "ws").lexically_normal().string() + "\n");
}

// A failing command names the file on stderr, exits with 1, and leaves
// nothing behind.
TEST_F(RptTool, BadInputExitsWithOneNamingTheFile) {
  std::ofstream(dir_ / "counts.txt") << "Time S01\n";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"realrc", "--input", "missing.txt", "--threshold", "0"},
       "rpt: missing.txt: cannot be opened: No such file or directory\n"},
      {{"realrc", "--input", "counts.txt", "--threshold", "0"},
       "rpt: counts.txt:1: the header has 2 words, expected 13 (a count file: Time and twelve "
       "detector titles)\n"},
      {{"simulate", "--setup", "none.csv", "--count-time", "1", "--activity", "100"},
       "rpt: none.csv: cannot be opened: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.error);
    EXPECT_FALSE(fs::exists(dir_ / "RealRelativeCounts.txt"));
  }
}

// Options are checked before anything runs; the message names the option.
TEST_F(RptTool, OptionsOutOfTheirRangeAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string named;
  } cases[] = {
      {{"simulate", "--setup", "s.csv", "--count-time", "1", "--activity", "1", "--threads", "-1"},
       "--threads"},
      {{"reconstruct", "--method", "maps"}, "--method"},
      {{"simulate", "--count-time", "1", "--activity", "1"}, "--setup"},
  };
  for (const Case& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_NE(o.status, 0) << c.named;
    EXPECT_NE(o.status, 130) << c.named;
    EXPECT_NE(o.err.find(c.named), std::string::npos) << o.err;
  }
}

// Ctrl-C (SIGINT) or a scheduler's kill (SIGTERM) during a simulation stops
// it: exit status 130, no calibration file written or replaced, no temporary
// left behind.
TEST_F(RptTool, InterruptCancelsASimulationWithStatus130AndWritesNothing) {
  ASSERT_EQ(Run({"init", "."}).status, 0);
  ASSERT_EQ(Run({"grid"}).status, 0);
  ASSERT_EQ(Run({"setup", "setup.csv"}).status, 0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(dir_ / ".err");
    const pid_t pid = Start({"simulate", "--setup", "setup.csv", "--count-time", "1", "--activity",
                             "100", "--threads", "1"});
    // The first progress line comes from inside the run, where the signal is caught.
    while (ReadAll(dir_ / ".err").find("detector") == std::string::npos) {
      int raw = 0;
      ASSERT_EQ(::waitpid(pid, &raw, WNOHANG), 0) << "ended before reporting progress";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, signal);
    const Outcome o = Wait(pid);
    EXPECT_EQ(o.status, 130) << o.err;
    EXPECT_NE(o.err.find("rpt: cancelled by the operator"), std::string::npos) << o.err;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_EQ(name.find("MCSimSen"), std::string::npos) << name;
      EXPECT_NE(name, "MonteCarloSim.txt");
      EXPECT_NE(name, "MonteCarloSim.provenance.json");
      EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    }
  }
}

}  // namespace

namespace {
void WriteText(const fs::path& p, const std::string& text) { rpt_test::WriteAll(p, text); }
}  // namespace

// A calibration set carries its provenance sidecar beside the joined file:
// what decides its counts (histories, the generator's state at the start,
// model, counting time, activity, setup) and the setup and grid files read.
// The curve fit on it reports percent progress on stderr, rising to 100,
// before its one-line summary.
TEST_F(RptTool, SimulationWritesItsProvenanceAndTheCurveFitReportsPercent) {
  ASSERT_EQ(Run({"init", "."}).status, 0);
  ASSERT_EQ(Run({"grid"}).status, 0);
  ASSERT_EQ(Run({"setup", "setup.csv"}).status, 0);
  const Outcome s = Run({"simulate", "--setup", "setup.csv", "--count-time", "2", "--activity",
                         "150", "--histories", "40", "--model", "exact"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_NE(s.err.find("rpt simulate: 13 calibration files written, 19200 positions x 12 "
                       "detectors, "),
            std::string::npos)
      << s.err;
  const std::string sidecar =
      ReadAll(dir_ / "RPT4 MonteCarloSimCounts" / "MonteCarloSim.provenance.json");
  for (const char* part :
       {"\"kind\": \"simulation\"", "\"method\": \"exact\"", "\"histories\": \"40\"",
        "\"seed\": \"1\"", "\"model\": \"exact\"", "\"count-time-s\": \"2\"",
        "\"activity-uci\": \"150\"", "\"setup\": \"setup.csv\"", "\"path\": \"setup.csv\"",
        "\"path\": \"GCoordinate.txt\"", "\"sha256\": "})
    EXPECT_NE(sidecar.find(part), std::string::npos) << part << " in " << sidecar;

  const Outcome f = Run({"fit-carpt", "--setup", "setup.csv", "--output", "fitted.csv"});
  ASSERT_EQ(f.status, 0) << f.err;
  std::vector<int> percents;
  std::istringstream lines(f.err);
  std::string line;
  const std::string prefix = "rpt fit-carpt: fitting, ";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) percents.push_back(std::stoi(line.substr(prefix.size())));
  }
  ASSERT_GE(percents.size(), 5u) << f.err;
  for (std::size_t k = 1; k < percents.size(); ++k) EXPECT_GT(percents[k], percents[k - 1]);
  EXPECT_EQ(percents.back(), 100) << f.err;
  EXPECT_NE(f.err.find("rpt fit-carpt: 12 detectors' curves written to fitted.csv"),
            std::string::npos)
      << f.err;
  EXPECT_TRUE(fs::exists(dir_ / "fitted.csv"));
}

TEST_F(RptTool, TuneFindsAPlantedGainFromARigHeldAtMarkedPositions) {
  ASSERT_EQ(Run({"init", "."}).status, 0);
  ASSERT_EQ(Run({"setup", "nominal.csv"}).status, 0);
  // The rig: detector 5 counts 30 % less than the model, detector 8 more.
  std::string rig = ReadAll(dir_ / "nominal.csv");
  std::string rig_text = "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2,gain\n";
  std::istringstream lines(rig);
  std::string line;
  std::getline(lines, line);
  for (int d = 1; std::getline(lines, line); ++d)
    rig_text += line + (d == 5 ? ",0.7\n" : d == 8 ? ",1.25\n" : ",1\n");
  WriteText(dir_ / "rig.csv", rig_text);
  // Ten positions through the vessel, 3 s each, marked as an operator would.
  std::string path = "t_s,x_m,y_m,z_m\n", positions = "x_m,y_m,z_m\n";
  for (int k = 0; k < 10; ++k) {
    const double z = 0.04 + 0.022 * k, r = 0.02 + 0.004 * k, phi = 1.1 * k;
    char row[96];
    std::snprintf(row, sizeof row, "%.5f,%.5f,%.5f\n", r * std::cos(phi), r * std::sin(phi), z);
    path += std::to_string(3 * k) + "," + row;
    positions += row;
  }
  WriteText(dir_ / "path.csv", path);
  WriteText(dir_ / "positions.csv", positions);
  const Outcome a = Run({"acquire", "--samples", "31", "--sampling-time", "1", "--rig", "rig.csv",
                         "--path", "path.csv", "--path-hold", "--marks", "marks.txt"});
  ASSERT_EQ(a.status, 0) << a.err;
  const std::string counts = a.out.substr(0, a.out.find('\n'));
  EXPECT_EQ(ReadAll(dir_ / "marks.txt").substr(0, 53),
            "        Hour       Minute      Second   Millisecond\n\n");

  const Outcome t = Run({"tune", "--counts", counts, "--positions", "positions.csv", "--marks",
                         "marks.txt", "--setup", "nominal.csv", "--activity", "100", "--output",
                         "tuned.csv", "--fit", "gain", "--histories", "2002"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_NE(t.out.find("deviance per degree of freedom"), std::string::npos) << t.out;
  EXPECT_NE(t.err.find("rpt tune: tuned.csv written from "), std::string::npos) << t.err;
  EXPECT_NE(t.err.find(" records at 10 known positions, deviance per degree of freedom "),
            std::string::npos)
      << t.err;
  std::istringstream tuned(ReadAll(dir_ / "tuned.csv"));
  std::getline(tuned, line);
  EXPECT_EQ(line, "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2,gain");
  std::vector<double> gains;
  while (std::getline(tuned, line)) gains.push_back(std::stod(line.substr(line.rfind(',') + 1)));
  ASSERT_EQ(gains.size(), 12u);
  EXPECT_NEAR(gains[4], 0.7, 0.7 * 0.06);
  EXPECT_NEAR(gains[7], 1.25, 1.25 * 0.06);
  EXPECT_NEAR(gains[0], 1.0, 0.06);
  // Beside it, the sidecar saying how it was made and from what.
  const rpt::ProvenanceSummary made =
      rpt::ReadProvenance((dir_ / "tuned.provenance.json").string());
  EXPECT_EQ(made.kind, "tune");
  EXPECT_EQ(made.inputs, (std::vector<std::string>{fs::path(counts).filename().string(),
                                                   "positions.csv", "marks.txt", "nominal.csv"}));
  const std::string sidecar = ReadAll(dir_ / "tuned.provenance.json");
  EXPECT_NE(sidecar.find("\"fit\": \"gain\""), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"position-sigma\": \"auto\""), std::string::npos) << sidecar;

  // A bad positions file is named with its line, and nothing is written.
  WriteText(dir_ / "bad.csv", "x_m,y_m,z_m\n0.01,0.02,0.1\n0.01,oops,0.1\n");
  const Outcome b =
      Run({"tune", "--counts", counts, "--positions", "bad.csv", "--marks", "marks.txt", "--setup",
           "nominal.csv", "--activity", "100", "--output", "bad-tuned.csv"});
  EXPECT_EQ(b.status, 1);
  EXPECT_EQ(b.err, "rpt: bad.csv:3: y_m \"oops\" is not a number\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad-tuned.csv"));
  const Outcome c = Run({"tune", "--counts", counts, "--positions", "positions.csv", "--marks",
                         "marks.txt", "--setup", "nominal.csv", "--activity", "100", "--output",
                         "bad-tuned.csv", "--position-sigma", "wide"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err,
            "rpt: --position-sigma: \"wide\" is neither auto nor a number of millimetres from 0 "
            "to 1000\n");
  EXPECT_FALSE(fs::exists(dir_ / "bad-tuned.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "bad-tuned.provenance.json"));
  // An output that cannot be written is told before the fit is made.
  const Outcome w =
      Run({"tune", "--counts", counts, "--positions", "positions.csv", "--marks", "marks.txt",
           "--setup", "nominal.csv", "--activity", "100", "--output", "missing/tuned.csv"});
  EXPECT_EQ(w.status, 1);
  EXPECT_EQ(w.err, "rpt: missing/tuned.csv: cannot be created: No such file or directory\n");
  EXPECT_EQ(w.err.find("step 1"), std::string::npos);
  const Outcome m = Run({"tune", "--counts", counts, "--positions", "positions.csv", "--setup",
                         "nominal.csv", "--activity", "100", "--output", "bad-tuned.csv"});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err,
            "rpt: positions.csv:1: rows x_m,y_m,z_m need --marks, the tracking-test file saying "
            "when each position began\n");
}
