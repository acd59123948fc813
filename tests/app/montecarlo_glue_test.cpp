/*
 * Presses the calibration panel's Monte Carlo controls on the headless station and checks what a
 * press leaves behind: files in the workspace, table cells, status, messages and the state of the
 * process-wide random generator. Setup values reach the simulation through the panel's tables,
 * filled from the fixture file or cell by cell. The simulation is handed to the backend as one
 * task per detector, and the backend used here samples the panel at each handover. Expected
 * efficiencies are computed by calling the photon models directly from the generator state saved
 * before the press.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "app/status_text.h"
#include "montecarlo/exact_model.h"
#include "montecarlo/fast_kernel.h"
#include "montecarlo/generators.h"
#include "montecarlo/grid.h"
#include "montecarlo/setup_file.h"

namespace {

namespace fs = std::filesystem;
namespace mc = rpt::montecarlo;
using rpt_test::StationTest;

const int kRed = app::StatusRed();
const int kGreen = app::StatusGreen();

// Notes the calibration panel's status each time a long task is handed over.
class WatchingBackend : public platform::HeadlessBackend {
 public:
  // Samples the panel before passing the task on, because the base class may run the work and its
  // completion inside the call, after which the running status would be gone.
  void RunTask(const std::string& title, std::function<void(platform::TaskProgress&)> work,
               std::function<void()> done) override {
    std::string status;
    int color = -1, dimmed = -1;
    GetCtrlVal(mcPanelHandle, MCPANEL_SIM_STATUS, &status);
    GetCtrlAttribute(mcPanelHandle, MCPANEL_SIM_STATUS, ATTR_TEXT_COLOR, &color);
    GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
    statuses.push_back(status);
    // One wrong handover clears the flag for good. With no handover at all it stays true, so it
    // proves something only together with the check of the collected statuses.
    if (color != kRed || dimmed != 1) all_red_and_dimmed = false;
    HeadlessBackend::RunTask(title, std::move(work), std::move(done));
  }
  std::vector<std::string> statuses;
  bool all_red_and_dimmed = true;
};

std::string Fixture() { return std::string(RPT_FIXTURES_DIR) + "/montecarlo/setup.csv"; }

class MonteCarloGlueTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // Comes after the base set-up and before the panel is opened, so that the presses below all go
    // through the watching backend.
    platform::SetBackend(&watch);
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
    SetCtrlVal(mcPanelHandle, MCPANEL_SOURCE_ACTIVITY, 100.0);
    SetCtrlVal(mcPanelHandle, MCPANEL_COUNT_TIME, 1.0);
  }
  // A failed assertion here leaves only this helper; the calling test carries on.
  void Press(int control) { ASSERT_TRUE(platform::OperateControl(mcPanelHandle, control)); }
  void LoadFixture() {
    // The answer has to be queued before the press, since the file popup takes it during the
    // press. With nothing queued the popup counts as nothing chosen.
    watch.popup_answers.push_back(Fixture());
    Press(MCPANEL_LOAD_SETUP);
  }
  void ExpectIdle() {
    std::string status;
    // Starts from the dimmed value that is not expected, so a read that stores nothing fails the
    // check.
    int color = 0, dimmed = 1;
    GetCtrlVal(mcPanelHandle, MCPANEL_SIM_STATUS, &status);
    GetCtrlAttribute(mcPanelHandle, MCPANEL_SIM_STATUS, ATTR_TEXT_COLOR, &color);
    GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(status, "Standby");
    EXPECT_EQ(color, kGreen);
    EXPECT_EQ(dimmed, 0);
  }
  // Puts a marker in the twelve count files and the joined file. OutputsOld compares whole
  // contents, so a file that was rewritten, emptied or removed shows up.
  void MarkOutputsOld() {
    for (int d = 1; d <= 12; ++d) WriteAll(mc::SimCountFileName(d), "old");
    WriteAll("RPT4 MonteCarloSimCounts/MonteCarloSim.txt", "old");
  }
  bool OutputsOld() {
    for (int d = 1; d <= 12; ++d) {
      if (ReadFile(mc::SimCountFileName(d)) != "old") return false;
    }
    return ReadFile("RPT4 MonteCarloSimCounts/MonteCarloSim.txt") == "old";
  }
  static void WriteAll(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  WatchingBackend watch;
};

TEST_F(MonteCarloGlueTest, GridIsWrittenAndShown) {
  Press(MCPANEL_GENERATE_GRID);
  const std::string grid = ReadFile("GCoordinate.txt");
  mc::WriteGridFile("reference.txt");
  EXPECT_EQ(grid, ReadFile("reference.txt"));
  int dimmed = 1;
  GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 0);
  Press(MCPANEL_OPEN_GRID);
  ASSERT_EQ(watch.viewer_calls.size(), 1u);
  EXPECT_EQ(watch.viewer_calls[0], "GCoordinate.txt");
}

TEST_F(MonteCarloGlueTest, SimulationRunsEveryDetectorWithStatusAndWritesTheFiles) {
  Press(MCPANEL_GENERATE_GRID);
  LoadFixture();
  // Detector 1 at 10, 0, 15 cm is simulated at (0.1, 0, 0.15) m.
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(5, 1), 10.0);
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, 1), 0.0);
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(7, 1), 15.0);
  // Must be taken before the press: the run advances this state, and the replay below has to start
  // from the same one.
  const std::uint32_t before = mc::ProcessLibraryRand().state;
  Press(MCPANEL_SIMULATE);

  std::vector<std::string> expected;
  for (int d = 1; d <= 12; ++d) {
    char s[32];
    std::snprintf(s, sizeof s, "In Progress S%02d", d);
    expected.push_back(s);
  }
  EXPECT_EQ(watch.statuses, expected);
  EXPECT_TRUE(watch.all_red_and_dimmed);
  ExpectIdle();
  EXPECT_TRUE(watch.messages.empty());
  ASSERT_FALSE(watch.progress.empty());
  EXPECT_EQ(watch.progress.back().second, "Detector 12 of 12, 100%");
  // The run takes 1001 generator steps per grid point and detector: 12 x 19200 x 1001 =
  // 230,630,400 steps in all.
  EXPECT_EQ(mc::ProcessLibraryRand().state, mc::LibraryRand::Advance(before, 12ull * 19200 * 1001));

  const std::string joined = ReadFile("RPT4 MonteCarloSimCounts/MonteCarloSim.txt");
  // A heading line, a blank line and 19200 records.
  EXPECT_EQ(std::count(joined.begin(), joined.end(), '\n'), 19202);
  // Three coordinates of nine characters each, the trailing space included, make 27.
  EXPECT_EQ(joined.substr(joined.find("\n\n") + 2, 27), "+0.00731 +0.00116 +0.00500 ");

  // The first record of detector 1 is the response at (0.1, 0, 0.15) m.
  const auto points = mc::ReadGridFile("GCoordinate.txt", 1);
  double e = 0;
  // Replays a single point. The saved state fits because detector 1's first grid point is the
  // first to draw from the generator.
  mc::FastEfficiencies(mc::DetectorGeometry{0.1, 0.0, 0.15}, 8.6, points.data(), 1, 2.0, before,
                       &e);
  char efficiency[32];
  std::snprintf(efficiency, sizeof efficiency, "%+20.8f", e);
  // A record starts with three 13-character coordinates, then a 20-character efficiency: 39 + 20 =
  // 59 characters. The comparison from position 39 therefore includes the padding.
  const std::string first =
      ReadFile("MCSimSen01.txt").substr(ReadFile("MCSimSen01.txt").find("\n\n") + 2, 13 * 3 + 20);
  EXPECT_EQ(first.substr(39), efficiency);
}

TEST_F(MonteCarloGlueTest, PhotonModelSwitchChoosesTheModelAndTheRunSaysWhichItUsed) {
  Press(MCPANEL_GENERATE_GRID);
  LoadFixture();
  std::string last = "unset";
  GetCtrlVal(mcPanelHandle, MCPANEL_LAST_SIMULATION, &last);
  EXPECT_EQ(last, "");
  // Starts at -1 so that a read that stores nothing cannot pass for position 0.
  int model = -1;
  GetCtrlVal(mcPanelHandle, MCPANEL_PHOTON_MODEL, &model);
  EXPECT_EQ(model, 0);  // documented by default
  SetCtrlVal(mcPanelHandle, MCPANEL_PHOTON_MODEL, 1);
  const std::uint32_t before = mc::ProcessLibraryRand().state;
  Press(MCPANEL_SIMULATE);
  ExpectIdle();
  EXPECT_TRUE(watch.messages.empty());
  // The exact model advances the generator by the same number of steps as the default one.
  EXPECT_EQ(mc::ProcessLibraryRand().state, mc::LibraryRand::Advance(before, 12ull * 19200 * 1001));
  GetCtrlVal(mcPanelHandle, MCPANEL_LAST_SIMULATION, &last);
  // Only the beginning is compared, as the text after it varies from run to run.
  EXPECT_EQ(last.rfind("Exact photon model, finished ", 0), 0u) << last;

  // Detector 1 (20, 0, 5 cm in the fixture) at the first grid point, exact model.
  const auto points = mc::ReadGridFile("GCoordinate.txt", 1);
  double e = 0;
  mc::ExactEfficiencies(mc::DetectorGeometry{0.2, 0.0, 0.05}, 8.6, points.data(), 1, 2.0, before,
                        &e);
  char efficiency[32];
  std::snprintf(efficiency, sizeof efficiency, "%+20.8f", e);
  const std::string text = ReadFile("MCSimSen01.txt");
  EXPECT_EQ(text.substr(text.find("\n\n") + 2 + 39, 20), efficiency);
}

// The failures follow one another in one workspace and the messages are not cleared, so each new
// one is found at the next index.
TEST_F(MonteCarloGlueTest, CancelAndBadInputLeaveEarlierFilesAndReportIt) {
  Press(MCPANEL_GENERATE_GRID);
  LoadFixture();
  MarkOutputsOld();
  const std::uint32_t before = mc::ProcessLibraryRand().state;

  watch.cancel_after_reports = 1;
  Press(MCPANEL_SIMULATE);
  ExpectIdle();
  EXPECT_TRUE(OutputsOld());
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("cancelled"), std::string::npos);
  // Cancelling during detector 1 keeps the other eleven from being handed over. This has to be
  // checked before the next press can add statuses.
  EXPECT_EQ(watch.statuses, std::vector<std::string>{"In Progress S01"});
  // Turns cancelling off again, so that the presses below fail for their own reasons.
  watch.cancel_after_reports = -1;

  // A detector on the vessel axis.
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(5, 4), 0.0);
  // With x and y both 0 the detector is on the axis whatever its z.
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, 4), 0.0);
  Press(MCPANEL_SIMULATE);
  ASSERT_EQ(watch.messages.size(), 2u);
  EXPECT_NE(watch.messages[1].text.find("detector 4 lies on the vessel axis"), std::string::npos);
  ExpectIdle();

  // No grid file, and no simulated-counts folder.
  LoadFixture();
  // The reload has put detector 4 back off the axis, so the missing grid is the only fault left.
  fs::remove("GCoordinate.txt");
  Press(MCPANEL_SIMULATE);
  ASSERT_EQ(watch.messages.size(), 3u);
  EXPECT_NE(watch.messages[2].text.find("GCoordinate.txt: cannot be opened"), std::string::npos);
  // The grid is made again so that the missing folder is what stops the run.
  Press(MCPANEL_GENERATE_GRID);
  fs::remove_all("RPT4 MonteCarloSimCounts");
  Press(MCPANEL_SIMULATE);
  ASSERT_EQ(watch.messages.size(), 4u);
  EXPECT_NE(watch.messages[3].text.find("RPT4 MonteCarloSimCounts: folder does not exist"),
            std::string::npos);
  ExpectIdle();
  // The joined file went with its folder, so only the twelve count files can still be compared.
  for (int d = 1; d <= 12; ++d) EXPECT_EQ(ReadFile(mc::SimCountFileName(d)), "old");
  // Neither the cancelled run nor the three refused ones moved the generator.
  EXPECT_EQ(mc::ProcessLibraryRand().state, before);
}

TEST_F(MonteCarloGlueTest, SetupSavesLoadsAndRefusesABadFile) {
  LoadFixture();
  double y = 0, mu = 0;
  GetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, 2), &y);
  GetTableCellVal(mcPanelHandle, MCPANEL_RESPONSE_TABLE, MakePoint(3, 12), &mu);
  EXPECT_EQ(y, 17.3205);
  EXPECT_EQ(mu, 8.6);

  watch.popup_answers.push_back("saved.csv");
  Press(MCPANEL_SAVE_SETUP);
  // Loading and saving gives the file back byte for byte, number formatting included.
  EXPECT_EQ(ReadFile("saved.csv"), ReadFile(Fixture()));

  WriteAll("bad.csv", "detector,x_cm,y_cm,z_cm,dead_time_s,mu_per_m,ea0,ea1,ea2\n1,2,3\n");
  // 5.0 differs from the fixture's 17.3205, so finding it afterwards shows that the refused file
  // left the cell alone.
  SetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, 2), 5.0);
  watch.popup_answers.push_back("bad.csv");
  Press(MCPANEL_LOAD_SETUP);
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("bad.csv:2: expected 9 fields"), std::string::npos);
  GetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(6, 2), &y);
  EXPECT_EQ(y, 5.0);

  // Nothing chosen: nothing read, nothing written, nothing opened.
  Press(MCPANEL_LOAD_SETUP);
  Press(MCPANEL_SAVE_SETUP);
  Press(MCPANEL_OPEN_SIM);
  // The one message is still that of the bad file; a dismissed popup adds none.
  EXPECT_EQ(watch.messages.size(), 1u);
  EXPECT_TRUE(watch.viewer_calls.empty());
  watch.popup_answers.push_back("RPT4 MonteCarloSimCounts/MonteCarloSim.txt");
  Press(MCPANEL_OPEN_SIM);
  ASSERT_EQ(watch.viewer_calls.size(), 1u);
  EXPECT_EQ(watch.popups.back().default_directory, "RPT4 MonteCarloSimCounts");
}

}  // namespace
