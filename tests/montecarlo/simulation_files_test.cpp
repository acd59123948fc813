/*
 * Runs the calibration simulation against real files in scratch folders and compares what it
 * leaves on disk, byte for byte where two routes must agree. One route is RunSimulation, another
 * steps a CalibrationRun detector by detector, and a third rebuilds the joined file from the count
 * files with JoinFiles. Tests of refused or cancelled runs first fill the thirteen outputs with
 * "old", then look for lost contents, leftover .part files or, where the caller passes a
 * generator, a state moved from its starting value 1.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>

#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"
#include "montecarlo/simulation.h"
#include "test_support.h"
#include "util/error.h"

namespace rpt::montecarlo {
namespace {

using testing::Lines;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;

std::string Fixture(const std::string& name) {
  return std::string(RPT_FIXTURES_DIR) + "/montecarlo/" + name;
}

// Reads the fixture again on each call and returns by value, so a test can spoil its own copy
// without touching another's.
SimulationParams Params() {
  SimulationParams p;
  p.activity_uci = 100;
  p.count_time_s = 1;
  p.setup = ReadSetupFile(Fixture("setup.csv"));
  return p;
}

// A workspace with the grid, the counts folder and every output holding "old".
struct Workspace {
  // The folder lives as long as the Workspace. Declare a CalibrationRun after its Workspace, so
  // that the run is destroyed first and the folder outlives it. Pass a Workspace by reference,
  // since a copy's ScratchDir would delete the shared folder when the copy ends.
  ScratchDir dir;
  SimulationFiles files;
  Workspace() {
    std::filesystem::create_directories(dir.path() / "RPT4 MonteCarloSimCounts");
    WriteGridFile(dir / "GCoordinate.txt");
    files.grid = dir / "GCoordinate.txt";
    // sim is indexed from 0 while the file names number detectors from 1: sim[4] is detector 5's
    // file, MCSimSen05.txt.
    for (int d = 0; d < kDetectorCount; ++d) files.sim[d] = dir / SimCountFileName(d + 1);
    files.joined = dir / "RPT4 MonteCarloSimCounts/MonteCarloSim.txt";
  }
  void MarkOld() {
    for (const auto& f : files.sim) WriteAll(f, "old");
    // If a case has moved joined into a missing folder, this stream fails to open and writes
    // nothing, without an exception; AllOld allows for that.
    WriteAll(files.joined, "old");
  }
  bool AllOld() const {
    for (const auto& f : files.sim) {
      if (ReadAll(f) != "old") return false;
    }
    // (A joined path in a missing folder has nothing to keep.)
    return !std::filesystem::exists(std::filesystem::path(files.joined).parent_path()) ||
           ReadAll(files.joined) == "old";
  }
  bool NoTemporaries() const {
    // Recursive because the joined file lies one level down, in the counts folder, where a
    // leftover beside it would otherwise go unseen.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (e.path().extension() == ".part") return false;
    }
    return true;
  }
};

TEST(Simulation, WritesTwelveCountFilesAndTheJoinedFile) {
  Workspace ws;
  ws.MarkOld();
  LibraryRand library;
  RunSimulation(Params(), ws.files, library, RunControl{});
  // Each detector uses 1001 random numbers at each of the 19200 grid points, 230,630,400 for all
  // twelve. The caller's generator must end where that many single draws would have taken it.
  EXPECT_EQ(library.state, LibraryRand::Advance(1, 12ull * 19200 * 1001));
  EXPECT_TRUE(ws.NoTemporaries());

  for (const auto& f : ws.files.sim) {
    const auto lines = Lines(ReadAll(f));
    // Two heading lines, the second empty, come before the 19200 records, so record i stands at
    // lines[i + 2].
    ASSERT_EQ(lines.size(), 19202u) << f;
    EXPECT_EQ(lines[0], "       X            Y            Z               Efficiency       Counts");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].substr(0, 39), "  +0.00731157  +0.00115804  +0.00500000");
    // 76 characters: three positions of 13, the efficiency in 20, a space, the counts in 15 and a
    // closing space. The counts therefore start at character 60, where the checks below cut the
    // line.
    EXPECT_EQ(lines[2].size(), 13u * 3 + 20 + 1 + 15 + 1);
    EXPECT_EQ(lines[19201].substr(0, 39), "  +0.14993852  -0.05809031  +0.29999986");
  }
  const std::string joined = ReadAll(ws.files.joined);
  const auto rows = Lines(joined);
  ASSERT_EQ(rows.size(), 19202u);
  EXPECT_EQ(rows[0],
            "    X        Y        Z          MC-S01       MC-S02       MC-S03       MC-S04       "
            "MC-S05       MC-S06       MC-S07       MC-S08       MC-S09       MC-S10       MC-S11  "
            "     MC-S12");
  EXPECT_EQ(rows[1], "");
  EXPECT_EQ(rows[2].substr(0, 27), "+0.00731 +0.00116 +0.00500 ");
  EXPECT_EQ(rows[2].back(), ' ');

  // The joined counts are the simulated-count files' counts, rounded.
  const auto first = Lines(ReadAll(ws.files.sim[4]))[2];
  // Starts from the printed counts, eight decimals read back and then rounded to five, because
  // that text is what JoinFiles has to work from when it must give the same bytes.
  const double counts = std::stod(first.substr(13 * 3 + 20 + 1));
  char expected[32];
  std::snprintf(expected, sizeof expected, "%+12.5f ", counts);
  // The positions take 27 characters and each count 13, so detector 5, at index 4, starts at 27 +
  // 52 = 79.
  EXPECT_EQ(rows[2].substr(27 + 13 * 4, 13), expected);

  // One detector's response run alone, its library generator where the
  // second detector's run starts, writes the same file.
  LibraryRand second{LibraryRand::Advance(1, 19200ull * 1001)};
  const DetectorSetup d2 = Params().setup[1];  // a copy: Params() is a temporary
  MonteCarlo(d2.x_cm / 100.0, d2.y_cm / 100.0, d2.z_cm / 100.0, 2, d2.dead_time_s, d2.mu_per_m, 100,
             1, ws.files.grid, ws.dir / "single.txt", second, RunControl{});
  EXPECT_EQ(ReadAll(ws.dir / "single.txt"), ReadAll(ws.files.sim[1]));
  EXPECT_EQ(second.state, LibraryRand::Advance(1, 2ull * 19200 * 1001));
  EXPECT_THROW(MonteCarlo(0.2, 0, 0.1, 13, 0, 0, 100, 1, ws.files.grid, ws.dir / "x.txt", second,
                          RunControl{}),
               Error);

  // Joining the files on disk reproduces the joined file byte for byte.
  std::filesystem::remove(ws.files.joined);
  JoinFiles(ws.files);
  // If JoinFiles wrote nothing, ReadAll would return an empty string for the removed file and this
  // would fail.
  EXPECT_EQ(ReadAll(ws.files.joined), joined);

  // The run writes each detector's file while the next is computed: the
  // same thirteen files as computing all twelve, then writing.
  Workspace apart;
  CalibrationRun run(Params(), apart.files, 1);
  for (int d = 1; d <= kDetectorCount; ++d) run.ComputeDetector(d, RunControl{});
  run.WriteFiles(RunControl{});
  for (int d = 0; d < kDetectorCount; ++d) {
    EXPECT_EQ(ReadAll(apart.files.sim[d]), ReadAll(ws.files.sim[d])) << d;
  }
  EXPECT_EQ(ReadAll(apart.files.joined), joined);

  // Taken a detector at a time as the station does, each file written while
  // the next detector is computed (the last ones computed without a file
  // get theirs at the finish): the same thirteen files again.
  Workspace stepped;
  CalibrationRun steps(Params(), stepped.files, 1);
  for (int d = 1; d <= kDetectorCount; ++d) {
    if (d <= 9) {
      steps.ComputeDetectorAndFile(d, RunControl{});
    } else {
      steps.ComputeDetector(d, RunControl{});
    }
  }
  steps.FinishFiles(RunControl{});
  EXPECT_TRUE(stepped.NoTemporaries());
  for (int d = 0; d < kDetectorCount; ++d) {
    EXPECT_EQ(ReadAll(stepped.files.sim[d]), ReadAll(ws.files.sim[d])) << d;
  }
  EXPECT_EQ(ReadAll(stepped.files.joined), joined);
}

TEST(Simulation, ARunStoppedBetweenDetectorsLeavesNoTemporaryAndEveryFileIntact) {
  // Cancelled inside a detector: its files are dropped at once.
  Workspace cancelled;
  cancelled.MarkOld();
  {
    CalibrationRun run(Params(), cancelled.files, 1);
    run.ComputeDetectorAndFile(1, RunControl{});
    // Set before the call, so detector 2 is stopped by the flag while detector 1's file is already
    // written or under way.
    std::atomic<bool> cancel{true};
    RunControl control;
    control.cancel = &cancel;
    EXPECT_THROW(run.ComputeDetectorAndFile(2, control), Cancelled);
    // Checked while the run is still alive: the cancelled call itself must have removed the files,
    // not the destructor.
    EXPECT_TRUE(cancelled.NoTemporaries());
  }
  EXPECT_TRUE(cancelled.AllOld());
  // Dropped after a detector, its file perhaps still being written.
  Workspace dropped;
  dropped.MarkOld();
  { CalibrationRun(Params(), dropped.files, 1).ComputeDetectorAndFile(3, RunControl{}); }
  // The unnamed run is destroyed at the end of its statement, so its destructor must have dealt
  // with a write still under way and removed the file before this check looks.
  EXPECT_TRUE(dropped.NoTemporaries());
  EXPECT_TRUE(dropped.AllOld());
}

TEST(Simulation, GainScalesTheEfficiencyAndGainOneChangesNoByte) {
  // Efficiencies set directly (as a shared run does), so only the writing is
  // exercised: a setup with every gain 1 writes what the setup without a gain
  // column writes; a gain scales its detector's efficiency before the counts.
  auto write = [](const CalibrationSetup& setup, Workspace& ws) {
    SimulationParams params = Params();
    params.setup = setup;
    CalibrationRun run(params, ws.files, 1);
    std::vector<std::vector<double>> eff(kDetectorCount, std::vector<double>(kGridPointCount));
    for (int d = 0; d < kDetectorCount; ++d) {
      // Values from 1e-4 to 1e-4 * 12 * 97 = 0.1164 that differ between detectors at one grid
      // point and between neighbouring points, so a swapped detector or row would change the
      // bytes.
      for (int i = 0; i < kGridPointCount; ++i) eff[d][i] = 1e-4 * (1 + d) * (1 + i % 97);
    }
    run.SetEfficiencies(eff);
    run.WriteFiles(RunControl{});
  };
  Workspace plain, ones, gained;
  CalibrationSetup setup = Params().setup;
  write(setup, plain);
  for (auto& d : setup) d.gain = 1.0;
  write(setup, ones);
  setup[2].gain = 2.0;
  write(setup, gained);
  for (int d = 0; d < kDetectorCount; ++d) {
    EXPECT_EQ(ReadAll(ones.files.sim[d]), ReadAll(plain.files.sim[d])) << d;
    // Only detector 3, setup[2], may differ. The gained joined file is not compared, since its
    // third count column changes too.
    if (d != 2) {
      EXPECT_EQ(ReadAll(gained.files.sim[d]), ReadAll(plain.files.sim[d])) << d;
    }
  }
  EXPECT_EQ(ReadAll(ones.files.joined), ReadAll(plain.files.joined));
  const std::string a = Lines(ReadAll(plain.files.sim[2]))[5];
  const std::string b = Lines(ReadAll(gained.files.sim[2]))[5];
  EXPECT_EQ(a.substr(0, 39), b.substr(0, 39));  // same position
  EXPECT_DOUBLE_EQ(std::stod(b.substr(39, 20)), 2 * std::stod(a.substr(39, 20)));
  // The counts need only grow: with a dead time they rise by less than the factor of two.
  EXPECT_GT(std::stod(b.substr(60)), std::stod(a.substr(60)));
}

TEST(Simulation, BadInputIsReportedAndLeavesEveryFileIntact) {
  struct Case {
    const char* name;
    std::function<void(Workspace&, SimulationParams&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"missing counts folder",
       [](Workspace& ws, SimulationParams&) {
         ws.files.joined = ws.dir / "RPT9 Nowhere/MonteCarloSim.txt";
       },
       "RPT9 Nowhere: folder does not exist"},
      {"missing grid",
       [](Workspace& ws, SimulationParams&) { std::filesystem::remove(ws.files.grid); },
       "GCoordinate.txt: cannot be opened"},
      {"short grid",
       [](Workspace& ws, SimulationParams&) {
         const auto lines = Lines(ReadAll(ws.files.grid));
         std::string text;
         for (int i = 0; i < 102; ++i) text += lines[i] + "\n";
         WriteAll(ws.files.grid, text);
       },
       "GCoordinate.txt:103: holds 100 grid records, 19200 needed"},
      {"detector on the vessel axis",
       [](Workspace&, SimulationParams& p) { p.setup[2].x_cm = p.setup[2].y_cm = 0; },
       "detector 3 lies on the vessel axis"},
      {"detector far away across", [](Workspace&, SimulationParams& p) { p.setup[2].x_cm = 1e10; },
       "detector 3 lies at 1e+10 cm, outside -1000 to 1000 cm (10 m either way)"},
      {"detector far away above", [](Workspace&, SimulationParams& p) { p.setup[11].z_cm = 1e300; },
       "detector 12 lies at 1e+300 cm, outside -1000 to 1000 cm (10 m either way)"},
  };
  for (const Case& c : cases) {
    Workspace ws;
    SimulationParams params = Params();
    c.spoil(ws, params);
    // Done after spoil, so that "old" goes to the paths the run will be given, a moved joined path
    // included.
    ws.MarkOld();
    LibraryRand library;
    try {
      RunSimulation(params, ws.files, library, RunControl{});
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_TRUE(ws.AllOld()) << c.name;
    // A refused run must leave the generator unmoved, so that a corrected retry draws the same
    // numbers.
    EXPECT_EQ(library.state, 1u) << c.name;
  }
}

TEST(Simulation, AnEfficiencyThatIsNotFiniteReplacesNoCalibrationFile) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Workspace ws;
    ws.MarkOld();
    CalibrationRun run(Params(), ws.files, 1);
    std::vector<std::vector<double>> efficiency(kDetectorCount,
                                                std::vector<double>(run.points().size(), 1e-4));
    // Row 4, column 100 must be reported as detector 5 at points()[100]: rows count detectors from
    // 0 and columns follow the order of points().
    efficiency[4][100] = bad;
    // Outside the try on purpose: the refusal is expected from WriteFiles, and an Error thrown
    // here would fail the test.
    run.SetEfficiencies(efficiency);
    try {
      run.WriteFiles(RunControl{});
      ADD_FAILURE() << bad << ": accepted";
    } catch (const Error& e) {
      const GridPoint& p = run.points()[100];
      char where[96];
      std::snprintf(where, sizeof where, "(%g, %g, %g)", p.x, p.y, p.z);
      EXPECT_EQ(std::string(e.what()),
                std::string("detector 5: the simulation gave no finite efficiency at grid point ") +
                    where + "; no calibration file was replaced");
    }
    EXPECT_TRUE(ws.AllOld()) << bad;
    EXPECT_TRUE(ws.NoTemporaries()) << bad;
  }
}

TEST(Simulation, CancelLeavesFilesAndGeneratorAsTheyWere) {
  for (bool literal : {false, true}) {
    Workspace ws;
    ws.MarkOld();
    std::atomic<bool> cancel{false};
    RunControl control;
    control.literal = literal;
    control.cancel = &cancel;
    // Cancels from the first progress report, so the run is stopped when already under way, not
    // before it starts.
    control.progress = [&](int, double) { cancel.store(true); };
    LibraryRand library;
    EXPECT_THROW(RunSimulation(Params(), ws.files, library, control), Cancelled);
    EXPECT_TRUE(ws.AllOld());
    EXPECT_TRUE(ws.NoTemporaries());
    // Although the run had begun, the caller's generator must stand where it did, as if the run
    // had never been made.
    EXPECT_EQ(library.state, 1u);
  }
  // Cancelled at the fourth detector, while earlier detectors' files are
  // being written: still nothing replaced and no temporary left.
  Workspace ws;
  ws.MarkOld();
  std::atomic<bool> cancel{false};
  RunControl control;
  control.cancel = &cancel;
  control.progress = [&](int detector, double) {
    if (detector >= 4) cancel.store(true);
  };
  LibraryRand library;
  EXPECT_THROW(RunSimulation(Params(), ws.files, library, control), Cancelled);
  EXPECT_TRUE(ws.AllOld());
  EXPECT_TRUE(ws.NoTemporaries());
  EXPECT_EQ(library.state, 1u);
}

TEST(Join, ShortCountFileIsReportedWithItsLine) {
  Workspace ws;
  const std::string header =
      "       X            Y            Z               Efficiency       Counts\n\n";
  const std::string record =
      "  +0.00731157  +0.00115804  +0.00500000         +0.00026563   +495.35236794 \n";
  std::string full = header, shortText = header;
  for (int i = 0; i < 19200; ++i) full += record;
  for (int i = 0; i < 40; ++i) shortText += record;
  for (int d = 0; d < kDetectorCount; ++d) WriteAll(ws.files.sim[d], d == 4 ? shortText : full);
  WriteAll(ws.files.joined, "old");
  try {
    JoinFiles(ws.files);
    // FAIL leaves the test at once, whereas ADD_FAILURE in the loops above records the failure and
    // carries on.
    FAIL() << "short file accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("MCSimSen05.txt:43: file ends before count record 41"),
              std::string::npos)
        << e.what();
  }
  // The four files before the short one read well, so this also shows that a join failing partway
  // does not replace the old joined file.
  EXPECT_EQ(ReadAll(ws.files.joined), "old");
}

// The setup CSV's own tests (round trip, bad lines) are in tests/util.

}  // namespace
}  // namespace rpt::montecarlo
