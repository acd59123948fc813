/*
 * Runs the calibration panel's reconstruction commands and the online tracer display, and checks
 * the files, messages, status texts and graph points they leave. The calibration tests write text
 * inputs into the workspace, press a command and read the outputs back. The online tests put
 * shares into the acquisition table, or push detector counts through the scripted link, then run a
 * tick and read the indicators. Both kinds use the small map kMap, whose records have the same
 * shares as the samples, so the Monte Carlo positions are known beforehand. RPTMET chooses the
 * method: 1 is Monte Carlo, 0 is CARPT.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../acquisition/acquisition_fixture.h"
#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "app/status_text.h"
#include "calibration_panel_fixture.h"
#include "display/graph3d.h"
#include "reconstruction/carpt.h"

namespace {

namespace fs = std::filesystem;
using rpt_test::StationTest;

const int kRed = app::StatusRed();
const int kGreen = app::StatusGreen();

// Three records after a heading and a blank line, the shares of each adding up to 1. The first has
// the shares of the first record in kMap, the other two those of the second, so each has an exact
// partner in the map.
const char* kMeasured =
    "       Time        Sampling Time    RC-S01    RC-S02    RC-S03    RC-S04    RC-S05    RC-S06"
    "    RC-S07    RC-S08    RC-S09    RC-S10    RC-S11    RC-S12\n\n"
    "10 : 15 : 59 : 900   0 :   0       0.10000   0.10000   0.10000   0.10000   0.05000   0.05000"
    "   0.05000   0.05000   0.10000   0.10000   0.10000   0.10000 \n"
    "10 : 16 :  0 : 400   0 : 500       0.05000   0.05000   0.05000   0.05000   0.10000   0.10000"
    "   0.10000   0.10000   0.10000   0.10000   0.10000   0.10000 \n"
    "10 : 16 :  1 :   0   0 : 600       0.05000   0.05000   0.05000   0.05000   0.10000   0.10000"
    "   0.10000   0.10000   0.10000   0.10000   0.10000   0.10000 \n";
const char* kMap =
    "    X        Y        Z       RC-S01 RC-S02 RC-S03 RC-S04 RC-S05 RC-S06 RC-S07 RC-S08 RC-S09"
    " RC-S10 RC-S11 RC-S12\n\n"
    "+0.01200 -0.02000 +0.00500  +0.10000  +0.10000  +0.10000  +0.10000  +0.05000  +0.05000  "
    "+0.05000  +0.05000  +0.10000  +0.10000  +0.10000  +0.10000 \n"
    "+0.03000 +0.04000 +0.25000  +0.05000  +0.05000  +0.05000  +0.05000  +0.10000  +0.10000  "
    "+0.10000  +0.10000  +0.10000  +0.10000  +0.10000  +0.10000 \n";

class ReconstructionGlueTest : public rpt_test::CalibrationPanelTest {
 protected:
  static void Write(const fs::path& p, const std::string& text) {
    // Binary mode keeps each newline as written. The temporary stream closes at the end of the
    // statement, so the file is complete before a command reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Counts newlines, so the heading and the blank line after it count too. That is the 2 in the
  // sums expected below.
  static long Lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }
  // Used after refused runs as well as successful ones: a command must put its status line back
  // however it ends.
  void ExpectStandby(int control) {
    std::string text;
    int color = 0;
    GetCtrlVal(mcPanelHandle, control, &text);
    GetCtrlAttribute(mcPanelHandle, control, ATTR_TEXT_COLOR, &color);
    EXPECT_EQ(text, "Standby");
    EXPECT_EQ(color, kGreen);
  }
  display::PointGraph& Graph3D(CAObjHandle h) {
    return *platform::ActiveXAs<display::PointGraph>(h);
  }
};

TEST_F(ReconstructionGlueTest, RealRelativeCountsFromTheChosenCountFile) {
  fs::copy_file(fs::path(RPT_FIXTURES_DIR) / "reconstruction/counts_borrow.txt",
                "RPT1 Counts/run.txt");
  SetCtrlVal(mcPanelHandle, MCPANEL_COUNT_THRESHOLD, 12.0);
  backend.popup_answers.push_back("RPT1 Counts/run.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_REAL_RC));
  ASSERT_EQ(backend.popups.size(), 1u);
  EXPECT_EQ(backend.popups[0].default_directory, "RPT1 Counts");
  EXPECT_EQ(backend.popups[0].title, "Select File");
  EXPECT_EQ(Lines(ReadFile("RealRelativeCounts.txt")), 2 + 4);  // threshold read from the panel
  ExpectStandby(MCPANEL_RC_STATUS);
  EXPECT_TRUE(backend.messages.empty());

  // Nothing chosen, or a broken file: the earlier output stays, the operator is told.
  const std::string before = ReadFile("RealRelativeCounts.txt");
  // No answer is queued this time, so the dialog ends with nothing chosen. This gives the first of
  // the two messages, and the broken file gives the second.
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_REAL_RC));
  Write("RPT1 Counts/bad.txt", "Time\n");
  backend.popup_answers.push_back("RPT1 Counts/bad.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_REAL_RC));
  EXPECT_EQ(ReadFile("RealRelativeCounts.txt"), before);
  ASSERT_EQ(backend.messages.size(), 2u);
  EXPECT_NE(backend.messages[1].text.find("bad.txt:1:"), std::string::npos);
  ExpectStandby(MCPANEL_RC_STATUS);

  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_OPEN_REAL_RC));
  EXPECT_EQ(backend.viewer_calls.back(), "RealRelativeCounts.txt");
}

TEST_F(ReconstructionGlueTest, SimRelativeCountsReportsZeroSums) {
  fs::copy_file(fs::path(RPT_FIXTURES_DIR) / "reconstruction/joined_small.txt",
                "RPT4 MonteCarloSimCounts/MonteCarloSim.txt");
  backend.popup_answers.push_back("RPT4 MonteCarloSimCounts/MonteCarloSim.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_SIM_RC));
  EXPECT_EQ(backend.popups.at(0).default_directory, "RPT4 MonteCarloSimCounts");
  EXPECT_EQ(Lines(ReadFile("SimRelativeCounts.txt")), 2 + 3);
  ASSERT_EQ(backend.messages.size(), 1u);
  // The wording is checked for exactly one such position, where the message uses the singular.
  EXPECT_NE(backend.messages[0].text.find("1 calibration position has"), std::string::npos);
}

// Both methods (a second apart, so each run has its own coordinate file):
// the coordinate file named from the run's start, "Video.txt"
// empty for the map and one line per record for CARPT, a point drawn per
// record while "In Progress ..." shows, the graph cleared at the end.
TEST_F(ReconstructionGlueTest, ReconstructionWritesCoordinatesAndVideo) {
  Write("RealRelativeCounts.txt", kMeasured);
  Write("SimRelativeCounts.txt", kMap);
  struct Case {
    int method;
    const char* status;
    long video_lines;
    // Each name is the clock's time at the start of that run. The second is one second later
    // because the clock is advanced at the end of each round.
    const char* file;
  } cases[] = {{1, "In Progress Monte Carlo", 0, "Tue_Jul_31_14_05_33_2012.txt"},
               {0, "In Progress CARPT", 3, "Tue_Jul_31_14_05_34_2012.txt"}};
  for (const Case& c : cases) {
    RPTMET = c.method;
    int drawn = 0, dimmed = 0;
    std::string status;
    // The observer looks at the panel while the run is still going on, since afterwards the status
    // is back to Standby and the panel is no longer dimmed. Calls with an empty graph come from
    // clearing and are skipped, so drawn counts records only.
    Graph3D(mcGraph).SetObserver([&](const display::PointGraph& g) {
      if (g.points().empty()) return;
      ++drawn;
      GetCtrlVal(mcPanelHandle, MCPANEL_RPT_STATUS, &status);
      GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
    });
    // The graph's counter runs on through both methods, so the check compares with the value
    // before this run.
    const int clears = Graph3D(mcGraph).clear_count();
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dimmed, 1);
    EXPECT_EQ(Graph3D(mcGraph).clear_count(), clears + 1);
    EXPECT_TRUE(Graph3D(mcGraph).points().empty());
    const std::string coordinates = ReadFile(std::string("RPT2 Coordinates/") + c.file);
    EXPECT_EQ(Lines(coordinates), 2 + 3);
    EXPECT_EQ(Lines(ReadFile("RPT2 Coordinates/Video.txt")), c.video_lines);
    ExpectStandby(MCPANEL_RPT_STATUS);
    int panel_dimmed = 1;
    GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &panel_dimmed);
    EXPECT_EQ(panel_dimmed, 0);
    // Only the map method answers with a position taken from the map, so only its text is known
    // beforehand: the first measured record matches the map record at 0.012, -0.02, 0.005 m.
    if (c.method == 1) {
      EXPECT_NE(coordinates.find("           +0.01200  -0.02000  +0.00500 \n"), std::string::npos);
    }
    // Without this step the CARPT run would start in the same second as the run before it, find
    // that run's coordinate file and be refused.
    clock->Advance(1.0);
  }
  EXPECT_TRUE(backend.messages.empty());

  // A missing input: told, nothing replaced.
  fs::remove("RealRelativeCounts.txt");
  // The video file now holds the three CARPT lines, so a failed run that emptied it would be
  // noticed.
  const std::string video = ReadFile("RPT2 Coordinates/Video.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("RealRelativeCounts.txt"), std::string::npos);
  EXPECT_EQ(ReadFile("RPT2 Coordinates/Video.txt"), video);
  ExpectStandby(MCPANEL_RPT_STATUS);

  // A run started in the same second as an earlier one never replaces its
  // file: with the clock standing still the operator is told and both the
  // coordinate file and "Video.txt" stay as they were.
  Write("RealRelativeCounts.txt", kMeasured);
  // Back to the second in which the CARPT run started, so that the new run arrives at the same
  // file name.
  clock->Set(rpt_test::kPinnedTime + 1);
  const std::string earlier = ReadFile("RPT2 Coordinates/Tue_Jul_31_14_05_34_2012.txt");
  // Drops the message about the missing input, so the count below covers this run alone.
  backend.messages.clear();
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("exists already"), std::string::npos);
  EXPECT_EQ(ReadFile("RPT2 Coordinates/Tue_Jul_31_14_05_34_2012.txt"), earlier);
  EXPECT_EQ(ReadFile("RPT2 Coordinates/Video.txt"), video);
  ExpectStandby(MCPANEL_RPT_STATUS);
}

class OnlineGlueTest : public StationTest {
 protected:
  // The table holds percentages in column 6, one detector per row, so a share of 0.05 is written
  // as 5. The online ticks take their sample from there.
  void SetShares(const rpt::reconstruction::Counts12& m) {
    for (int row = 1; row <= 12; ++row)
      SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(6, row), 100 * m[row - 1]);
  }
  // Sets the button and then calls its callback directly, since the callback is what acts on the
  // new value.
  void Toggle(int on) {
    SetCtrlVal(panelHandle, PANEL_GRAPH, on);
    Toggle_Button_Graph(panelHandle, PANEL_GRAPH, EVENT_COMMIT, nullptr, 0, 0);
  }
  double Indicator(int control) {
    double v = -1;
    GetCtrlVal(panelHandle, control, &v);
    return v;
  }
  int Dimmed(int control) {
    int d = -1;
    GetCtrlAttribute(panelHandle, control, ATTR_DIMMED, &d);
    return d;
  }
  display::PointGraph& Graph3D() { return *platform::ActiveXAs<display::PointGraph>(gGraph); }
};

TEST_F(OnlineGlueTest, ToggleResetsTheDisplayAndLocksReadingsAndMethod) {
  // A leftover number and a plotted point are put in first, otherwise a toggle that resets nothing
  // would pass too.
  SetCtrlVal(panelHandle, PANEL_TRACER_X, 5.0);
  Graph3D().Plot({1, 2, 3});
  Toggle(1);
  EXPECT_EQ(Graph, 1);
  EXPECT_EQ(Indicator(PANEL_TRACER_X), 0.0);
  EXPECT_TRUE(Graph3D().points().empty());
  EXPECT_EQ(Dimmed(PANEL_READINGS), 1);
  EXPECT_EQ(Dimmed(PANEL_RPTMET), 1);
  Graph3D().Plot({1, 2, 3});
  Toggle(0);
  EXPECT_EQ(Graph, 0);
  EXPECT_TRUE(Graph3D().points().empty());
  EXPECT_EQ(Dimmed(PANEL_READINGS), 0);
  EXPECT_EQ(Dimmed(PANEL_RPTMET), 0);
}

// Indicators show centimetres: the map record at x = 0.012 m shows 1.2; a
// CARPT position is shown unlimited, as the engine computes it.
TEST_F(OnlineGlueTest, TicksShowCentimetresAndDrawThePoint) {
  std::ofstream("SimRelativeCounts.txt") << kMap;
  Toggle(1);
  // The shares of the first map record, so 0.012, -0.02 and 0.005 m must appear as 1.2, -2.0 and
  // 0.5 cm.
  SetShares({0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 0.05, 0.05, 0.1, 0.1, 0.1, 0.1});
  OnlineRPTMC();
  EXPECT_DOUBLE_EQ(Indicator(PANEL_TRACER_X), 1.2);
  EXPECT_DOUBLE_EQ(Indicator(PANEL_TRACER_Y), -2.0);
  EXPECT_DOUBLE_EQ(Indicator(PANEL_TRACER_Z), 0.5);
  ASSERT_EQ(Graph3D().points().size(), 1u);
  EXPECT_DOUBLE_EQ(Graph3D().points()[0].x, 1.2);

  const rpt::reconstruction::Counts12 m = {0.02, 0.02, 0.02, 0.04, 0.04, 0.04,
                                           0.1,  0.1,  0.1,  0.18, 0.18, 0.16};
  SetShares(m);
  OnlineRPTCARPT();
  // The expected position is computed with the default geometry and the two weights shown on the
  // calibration panel, so the test holds if the panel's start values change.
  rpt::reconstruction::CarptSetup setup = rpt::reconstruction::DefaultCarptSetup();
  GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_EXPONENT, &setup.weight_exponent);
  GetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_FACTOR, &setup.weight_factor);
  const auto c = rpt::reconstruction::Carpt(setup, m);
  ASSERT_TRUE(c.ok);
  // A tolerance is needed because the shares went through the table as percentages and may differ
  // in the last digits.
  EXPECT_NEAR(Indicator(PANEL_TRACER_X), 100 * c.x, 1e-9);
  EXPECT_NEAR(Indicator(PANEL_TRACER_Z), 100 * c.z, 1e-9);
  // Points add up from tick to tick: one from the map, one from CARPT.
  EXPECT_EQ(Graph3D().points().size(), 2u);

  // A share of 0 leaves CARPT undefined: nothing is shown or drawn.
  SetShares({0.0, 0.02, 0.02, 0.04, 0.04, 0.04, 0.1, 0.1, 0.1, 0.18, 0.18, 0.18});
  OnlineRPTCARPT();
  EXPECT_EQ(Graph3D().points().size(), 2u);
  EXPECT_TRUE(backend.messages.empty());
}

TEST_F(OnlineGlueTest, MissingMapIsToldOnceAndSwitchesTheDisplayOff) {
  Toggle(1);
  SetShares({0.1, 0.1, 0.1, 0.1, 0.05, 0.05, 0.05, 0.05, 0.1, 0.1, 0.1, 0.1});
  OnlineRPTMC();
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("SimRelativeCounts.txt"), std::string::npos);
  // After the message the variable, the button and the lock on the readings must all say off. If
  // one of them stayed on, the panel would show a display that no longer runs.
  EXPECT_EQ(Graph, 0);
  int toggle = -1;
  GetCtrlVal(panelHandle, PANEL_GRAPH, &toggle);
  EXPECT_EQ(toggle, 0);
  EXPECT_EQ(Dimmed(PANEL_READINGS), 0);
  EXPECT_TRUE(Graph3D().points().empty());
}

}  // namespace

namespace {

// The whole online road: timed readings from detectors whose counts the test
// chooses, the display switched on, each sampling tick shows and draws the
// map position whose shares the sample has.
class OnlineSessionTest : public acq_test::ScriptedTest {};

TEST_F(OnlineSessionTest, SamplingTicksDriveTheOnlineDisplay) {
  std::ofstream("SimRelativeCounts.txt") << kMap;
  SwitchAllDetectorsOn();
  TickClock();
  // The method and the readings are switched before the display, because switching the display on
  // dims both controls.
  ASSERT_TRUE(Operate(PANEL_RPTMET, 1));
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  ASSERT_TRUE(Operate(PANEL_GRAPH, 1));
  EXPECT_TRUE(Dimmed(PANEL_READINGS));
  EXPECT_TRUE(Dimmed(PANEL_RPTMET));
  auto& graph = *platform::ActiveXAs<display::PointGraph>(gGraph);
  auto shown = [] {
    std::array<double, 3> v{};
    GetCtrlVal(panelHandle, PANEL_TRACER_X, &v[0]);
    GetCtrlVal(panelHandle, PANEL_TRACER_Y, &v[1]);
    GetCtrlVal(panelHandle, PANEL_TRACER_Z, &v[2]);
    return v;
  };

  // The counts add up to 1000, so the shares are 0.05 for detectors 1 to 4 and 0.1 for the rest.
  // That is the second map record, at 0.03, 0.04, 0.25 m. The sample is pushed before the tick
  // that consumes it.
  link->PushSample({50, 50, 50, 50, 100, 100, 100, 100, 100, 100, 100, 100});
  TickSampling();
  EXPECT_EQ(shown(), (std::array<double, 3>{3.0, 4.0, 25.0}));
  // Now detectors 5 to 8 have the low counts, which is the first map record. The indicators must
  // follow the new sample while the graph keeps the earlier point.
  link->PushSample({100, 100, 100, 100, 50, 50, 50, 50, 100, 100, 100, 100});
  TickSampling();
  EXPECT_EQ(shown(), (std::array<double, 3>{1.2, -2.0, 0.5}));
  ASSERT_EQ(graph.points().size(), 2u);
  EXPECT_DOUBLE_EQ(graph.points()[1].z, 0.5);

  ASSERT_TRUE(Operate(PANEL_GRAPH, 0));
  EXPECT_TRUE(graph.points().empty());
  EXPECT_FALSE(Dimmed(PANEL_READINGS));
  EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
