// What an operator meets around the commands: the method shown and chosen
// on both panels, bad numbers refused with the batch tool's words, the setup
// suffix, the quit question and the "Last command" summaries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "util/default_setup.h"
#include "util/setup_file.h"

namespace {

using rpt_test::StationTest;

std::string Text(int panel, int control) {
  std::string s;
  GetCtrlVal(panel, control, &s);
  return s;
}

int IntVal(int panel, int control) {
  // Starts at -1, which is neither method's number, so a read that stores nothing cannot pass for
  // 0 or 1.
  int v = -1;
  GetCtrlVal(panel, control, &v);
  return v;
}

TEST_F(StationTest, MethodSwitchAndRingShowTheOneRunStateValue) {
  // The switch on the acquisition panel has to reach both the RPTMET variable and the ring on the
  // calibration panel, which has not been opened at this point.
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_RPTMET, platform::Value{1}));
  EXPECT_EQ(RPTMET, 1);
  EXPECT_EQ(IntVal(mcPanelHandle, MCPANEL_RPTMET), 1);

  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  // Now the other way round, ring to switch. Going to 0 and then back to 1 makes each check see a
  // changed value instead of one left over from the step before.
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RPTMET, platform::Value{0}));
  EXPECT_EQ(RPTMET, 0);
  EXPECT_EQ(IntVal(panelHandle, PANEL_RPTMET), 0);
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RPTMET, platform::Value{1}));
  EXPECT_EQ(IntVal(panelHandle, PANEL_RPTMET), 1);

  // The reconstruction runs the method the ring shows.
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  // An ASSERT, because back() on an empty vector in the next check would be undefined behaviour.
  ASSERT_FALSE(backend.messages.empty());  // no relative counts in a fresh workspace
  EXPECT_NE(backend.messages.back().text.find("RealRelativeCounts.txt"), std::string::npos);
}

// Each row puts one bad number into a freshly started station and presses the command that has to
// refuse it, so the single message can be traced to that number.
TEST_F(StationTest, BadNumbersAreRefusedWithTheBatchToolsWords) {
  struct Case {
    int panel_resource;
    int value_control;
    double value;
    int command;
    // Text the message must contain. It need not name the changed control: a RESPANEL_Z_MAX of 0
    // is reported under the lower end of the layer, --z-min.
    const char* named;
  } cases[] = {
      {MCPANEL, MCPANEL_COUNT_TIME, 0.0, MCPANEL_SIMULATE, "Counting time (--count-time)"},
      {MCPANEL, MCPANEL_SOURCE_ACTIVITY, 0.0, MCPANEL_SIMULATE, "Tracer activity (--activity)"},
      {MCPANEL, MCPANEL_WEIGHT_FACTOR, 0.0, MCPANEL_RECONSTRUCT,
       "Weight factor k (--weight-factor)"},
      {RESPANEL, RESPANEL_VEL_MIN, 5.0, RESPANEL_ANALYZE, "Lowest velocity (--vel-min)"},
      {RESPANEL, RESPANEL_Z_MAX, 0.0, RESPANEL_ANALYZE, "X-Y layer: z from (--z-min)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // The station is started anew for each row, otherwise the bad number of the row before would
    // still be in its control. The backend is attached again after the runtime reset and before
    // the start.
    app::ResetRunState();
    platform::ResetRuntime();
    platform::SetBackend(&backend);
    ASSERT_EQ(app::StartStation(), 0);
    // The same backend serves all rows, so its records are emptied here. Without this the second
    // row would count two messages.
    backend.messages.clear();
    backend.popups.clear();
    const int panel = c.panel_resource == MCPANEL ? mcPanelHandle : resPanelHandle;
    ASSERT_TRUE(platform::OperateControl(
        panelHandle, c.panel_resource == MCPANEL ? PANEL_OPEN_MONTE_CARLO : PANEL_OPEN_RESULTS));
    SetCtrlVal(panel, c.value_control, c.value);
    ASSERT_TRUE(platform::OperateControl(panel, c.command));
    ASSERT_EQ(backend.messages.size(), 1u);
    EXPECT_NE(backend.messages[0].text.find(c.named), std::string::npos)
        << backend.messages[0].text;
    EXPECT_TRUE(backend.popups.empty());  // refused before any file is asked for
    // Starts at -1 so that the 0 must really have been read: a refusal has to leave the panel
    // usable.
    int dimmed = -1;
    GetPanelAttribute(panel, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
  }
}

TEST_F(StationTest, SaveSetupAddsTheSuffixTheLoadFilterLists) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  // "plain" gains the suffix, "upper.CSV" shows that capitals count as the suffix too, and
  // "kept.csv" must not get it twice.
  for (const char* typed : {"plain", "upper.CSV", "kept.csv"}) {
    backend.popups.clear();
    backend.popup_answers.push_back((workspace / typed).string());
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_SAVE_SETUP));
  }
  EXPECT_TRUE(std::filesystem::exists(workspace / "plain.csv"));
  EXPECT_TRUE(std::filesystem::exists(workspace / "upper.CSV"));
  EXPECT_TRUE(std::filesystem::exists(workspace / "kept.csv"));
  EXPECT_FALSE(std::filesystem::exists(workspace / "kept.csv.csv"));
  // The closing quote belongs to the search: it matches a summary naming kept.csv but not one
  // naming kept.csv.csv.
  EXPECT_NE(Text(mcPanelHandle, MCPANEL_SUMMARY).find("kept.csv\""), std::string::npos);
}

TEST_F(StationTest, ATunedSetupLoadedAndSavedAgainKeepsItsGains) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  rpt::CalibrationSetup tuned = rpt::DefaultCalibrationSetup();
  tuned[2].gain = 0.8731;
  tuned[10].gain = 1.1402;
  rpt::WriteSetupFile((workspace / "tuned.csv").string(), tuned);
  rpt::WriteSetupFile((workspace / "plain.csv").string(), rpt::DefaultCalibrationSetup());
  struct Case {
    const char* load;
    // Named by detector number counted from 1, so they belong to indexes 2 and 10 of the setup.
    double gain3, gain11;
  } cases[] = {{"tuned.csv", 0.8731, 1.1402}, {"plain.csv", 1.0, 1.0}};
  // The order matters: plain.csv is loaded after tuned.csv, so its gains of 1.0 must replace
  // 0.8731 and 1.1402 and not leave them standing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load);
    // Answers are used in order, the first by the load dialog and the second by the save dialog.
    backend.popup_answers = {(workspace / c.load).string(), (workspace / "again.csv").string()};
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_LOAD_SETUP));
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_SAVE_SETUP));
    const rpt::CalibrationSetup again = rpt::ReadSetupFile((workspace / "again.csv").string());
    // Compared exactly, so the saved text needs enough digits for 0.8731 to read back as the same
    // double.
    EXPECT_EQ(again[2].gain, c.gain3);
    EXPECT_EQ(again[10].gain, c.gain11);
    EXPECT_EQ(again[0].gain, 1.0);
    // Only gains were changed in tuned, so its position is also the default one and holds for both
    // files.
    EXPECT_EQ(again[2].x_cm, tuned[2].x_cm);
  }
}

TEST_F(StationTest, QuitWhileReadingsAreOnAsksFirst) {
  // Relies on the twelve detector switches having consecutive control numbers.
  for (int c = PANEL_DET01; c <= PANEL_DET12; ++c)
    ASSERT_TRUE(platform::OperateControl(panelHandle, c, platform::Value{1}));
  platform::TickTimer(panelHandle, PANEL_CLOCK_TIMER);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_READINGS, platform::Value{1}));

  // A refused question must leave the program running, so that the second press of Quit can be
  // answered with yes.
  backend.confirm_answers = {false};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_QUIT));
  EXPECT_EQ(backend.questions.size(), 1u);
  EXPECT_FALSE(backend.quit_called);

  backend.confirm_answers = {true};
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_QUIT));
  EXPECT_TRUE(backend.quit_called);
}

TEST_F(StationTest, QuitWithNothingRunningAsksNothing) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_QUIT));
  EXPECT_TRUE(backend.questions.empty());
  EXPECT_TRUE(backend.quit_called);
}

TEST_F(StationTest, WritingTheGridSaysWhatWasWritten) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_GENERATE_GRID));
  EXPECT_NE(Text(mcPanelHandle, MCPANEL_SUMMARY).find("\"GCoordinate.txt\": 19200 calibration"),
            std::string::npos);
}

}  // namespace
