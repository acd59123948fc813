/*
 * Checks the station as a whole: what start-up shows and binds, how the secondary panels lock the
 * acquisition panel, how the event loop ends, how a file is chosen for viewing, and what happens
 * when the panel description cannot be loaded. The tests press controls and read the results from
 * the panels, the global flags and the calls recorded by the backend. The start-up failure tests
 * keep the fixture from starting the station and start it themselves.
 */
#include <gtest/gtest.h>

#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "display/graph3d.h"

namespace {

using rpt_test::StationTest;

TEST_F(StationTest, StartUpShowsOnlyTheAcquisitionPanelAndBindsTheComponents) {
  EXPECT_GT(panelHandle, 0);
  EXPECT_TRUE(platform::FindPanel(panelHandle)->displayed);
  EXPECT_FALSE(platform::FindPanel(mcPanelHandle)->displayed);
  EXPECT_FALSE(platform::FindPanel(resPanelHandle)->displayed);
  EXPECT_EQ(platform::FindPanel(mcPanelHandle)->parent, panelHandle);
  // A component that is missing or of another type comes back as null. The two graphs have the
  // same type, so their handles are compared as well.
  EXPECT_NE(platform::ActiveXAs<detectors::Link>(UCONN2Handle), nullptr);
  EXPECT_NE(platform::ActiveXAs<display::PointGraph>(gGraph), nullptr);
  EXPECT_NE(platform::ActiveXAs<display::PointGraph>(mcGraph), nullptr);
  EXPECT_NE(gGraph, mcGraph);
  // Every flag starts at 0 whatever its control shows; no detector was contacted.
  EXPECT_EQ(DimFlag, 0);
  EXPECT_EQ(SamplingTime, 0.0);
  EXPECT_TRUE(network->log.empty());
}

// Both panels run through the same cycle. The second pass can open its panel only because closing
// the first one enabled the acquisition panel again.
TEST_F(StationTest, SecondaryPanelsDimTheAcquisitionPanelWhileOpen) {
  // The tuple carries the address of each global handle, so the handle is read when it is used.
  for (auto [open_ctrl, close_ctrl, secondary] :
       {std::tuple{PANEL_OPEN_MONTE_CARLO, MCPANEL_QUIT, &mcPanelHandle},
        std::tuple{PANEL_OPEN_RESULTS, RESPANEL_QUIT, &resPanelHandle}}) {
    ASSERT_TRUE(platform::OperateControl(panelHandle, open_ctrl));
    EXPECT_TRUE(platform::FindPanel(*secondary)->displayed);
    EXPECT_TRUE(platform::FindPanel(panelHandle)->dimmed);
    EXPECT_EQ(DimFlag, 1);
    // A dimmed acquisition panel takes no input: the other panel cannot open.
    EXPECT_FALSE(platform::OperateControl(panelHandle, PANEL_OPEN_RESULTS));
    ASSERT_TRUE(platform::OperateControl(*secondary, close_ctrl));
    EXPECT_FALSE(platform::FindPanel(*secondary)->displayed);
    EXPECT_FALSE(platform::FindPanel(panelHandle)->dimmed);
    EXPECT_EQ(DimFlag, 0);
  }
}

TEST_F(StationTest, QuitEndsTheEventLoopWithZero) {
  // The steps stand in for the operator's events and run in order; the second must never be
  // reached once Quit has been pressed.
  backend.event_loop_steps.push_back([] { platform::OperateControl(panelHandle, PANEL_QUIT); });
  backend.event_loop_steps.push_back([] { FAIL() << "the loop went on after Quit"; });
  EXPECT_EQ(RunUserInterface(), 0);
  EXPECT_TRUE(backend.quit_called);
  EXPECT_EQ(lArray, nullptr);
}

// The first press has no popup answer queued, which counts as closing the popup: nothing is viewed
// and FileBrowser stays empty.
TEST_F(StationTest, OpenFileShowsTheChosenFileAndIgnoresAClosedPopup) {
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_FILE));
  ASSERT_EQ(backend.popups.size(), 1u);
  EXPECT_EQ(backend.popups[0].default_directory, "RPT1 Counts");
  EXPECT_EQ(backend.popups[0].title, "Select File");
  EXPECT_TRUE(backend.viewer_calls.empty());
  EXPECT_TRUE(FileBrowser.empty());

  backend.popup_answers.push_back(std::string("RPT1 Counts/a.txt"));
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_FILE));
  ASSERT_EQ(backend.viewer_calls.size(), 1u);
  EXPECT_EQ(backend.viewer_calls[0], "RPT1 Counts/a.txt");

  // When the viewer cannot be shown, the operator gets one message that names the chosen file.
  backend.viewer_succeeds = false;
  backend.popup_answers.push_back(std::string("RPT1 Counts/b.txt"));
  platform::OperateControl(panelHandle, PANEL_OPEN_FILE);
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("b.txt"), std::string::npos);
}

class StartUpFailureTest : public StationTest {
 protected:
  // Set in the constructor because it must be in place before SetUp runs; the test then calls
  // RunStation itself.
  StartUpFailureTest() { start_station = false; }
};

// Two failures in turn: first the resource directory is empty, then it holds a description cut off
// in the middle. Each must return -1, name its cause on stderr and leave no panel behind.
TEST_F(StartUpFailureTest, MissingOrDamagedDescriptionReturnsMinusOneAndShowsNothing) {
  std::filesystem::create_directories("res");
  platform::SetResourceDirectory("res");
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::RunStation(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Zelk 01.uir"), std::string::npos) << err;
  EXPECT_TRUE(platform::PanelHandles().empty());
  EXPECT_FALSE(backend.quit_called);

  // The temporary stream is closed at the end of this statement, so the broken text is on disk
  // before RunStation reads it.
  std::ofstream("res/Zelk 01.uir") << "{\"panels\": [";
  testing::internal::CaptureStderr();
  EXPECT_EQ(app::RunStation(), -1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not a panel description"), std::string::npos) << err;
  EXPECT_TRUE(platform::PanelHandles().empty());
}

}  // namespace
