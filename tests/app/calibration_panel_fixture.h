#pragma once
// The headless station with its calibration panel open, as the calibration
// glue tests start: the panel's texts, and the batch tool run in the same
// workspace, so that a test can compare what the station wrote with what
// `rpt` writes from the same inputs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/program_run.h"
#include "../support/station_fixture.h"
#include "panels/panel_ids.h"
#include "platform/userint.h"

namespace rpt_test {

class CalibrationPanelTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  }

  static std::string Text(int panel, int control) {
    std::string s;
    GetCtrlVal(panel, control, &s);
    return s;
  }

  // `rpt args...` in the workspace, as an operator runs it.
  static Outcome RunTool(const std::vector<std::string>& args) {
    return RunProgram(RPT_CLI, args, ".");
  }
};

}  // namespace rpt_test
