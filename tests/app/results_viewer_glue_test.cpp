// The two doors of the results viewer: the results panel opens it on the
// result folder, the calibration panel on a coordinate file the operator
// chooses; where no viewer can be shown the operator is told.

#include <gtest/gtest.h>

#include "../support/station_fixture.h"
#include "app/callbacks.h"

namespace {

using rpt_test::StationTest;

class ResultsViewerGlueTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    platform::SetBackend(&backend);
  }
  // One secondary panel at a time, as the operator has them.
  void Open(int control) { ASSERT_TRUE(platform::OperateControl(panelHandle, control)); }
  platform::HeadlessBackend backend;
};

TEST_F(ResultsViewerGlueTest, ResultsPanelShowsTheResultFolder) {
  Open(PANEL_OPEN_RESULTS);
  ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_RESULTS_VIEWER));
  ASSERT_EQ(backend.results_viewer_calls.size(), 1u);
  EXPECT_EQ(backend.results_viewer_calls[0], "RPT3 Results/");
  EXPECT_TRUE(backend.popups.empty());
  EXPECT_TRUE(backend.messages.empty());
}

TEST_F(ResultsViewerGlueTest, CalibrationPanelShowsTheChosenCoordinateFile) {
  Open(PANEL_OPEN_MONTE_CARLO);
  backend.popup_answers.push_back(std::nullopt);
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TRAJECTORY_VIEWER));
  ASSERT_EQ(backend.popups.size(), 1u);
  EXPECT_EQ(backend.popups[0].default_directory, "RPT2 Coordinates");
  EXPECT_TRUE(backend.results_viewer_calls.empty());

  backend.popup_answers.push_back(std::string("RPT2 Coordinates/run.txt"));
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TRAJECTORY_VIEWER));
  ASSERT_EQ(backend.results_viewer_calls.size(), 1u);
  EXPECT_EQ(backend.results_viewer_calls[0], "RPT2 Coordinates/run.txt");
  EXPECT_TRUE(backend.messages.empty());
}

TEST_F(ResultsViewerGlueTest, OperatorIsToldWhenNothingCanBeShown) {
  Open(PANEL_OPEN_RESULTS);
  backend.viewer_succeeds = false;
  ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_RESULTS_VIEWER));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("RPT3 Results/"), std::string::npos);
}

}  // namespace
