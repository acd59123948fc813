// Detector switches: the command sequences, with the settings of the moment.

#include <string>
#include <vector>

#include "acquisition_fixture.h"

namespace {

using acq_test::AcquisitionTest;
using Log = std::vector<std::string>;

TEST_F(AcquisitionTest, SwitchingOnSendsTheEightCommandsWithTheSettingsShownAtThatMoment) {
  SetCtrlVal(panelHandle, PANEL_HV, 800);
  SetCtrlVal(panelHandle, PANEL_LLD, 5);
  SetCtrlVal(panelHandle, PANEL_ULD, 500);
  ASSERT_TRUE(Operate(PANEL_DET10, 1));
  EXPECT_EQ(Zelk10, 1);
  EXPECT_EQ(network->log,
            (Log{"#10 CLEAR_ALL", "#10 ENAB_HV", "#10 SET_HV  800", "#10 SET_MODE_LIST",
                 "#10 SET_GAIN_FINE 0.7865", "#10 SET_LLD  5", "#10 SET_ULD  500", "#10 STOP"}));
  const detectors::DetectorState& d = network->detector(10);
  EXPECT_TRUE(d.hv_enabled && d.list_mode && !d.started);
  EXPECT_EQ(d.hv, 800);
  EXPECT_EQ(d.lld, 5);
  EXPECT_EQ(d.uld, 500);

  // Later settings reach only detectors switched on afterwards; switching off
  // sends five commands whatever the high-voltage control shows.
  SetCtrlVal(panelHandle, PANEL_HV, 1000);
  SetCtrlVal(panelHandle, PANEL_LLD, 50);
  SetCtrlVal(panelHandle, PANEL_ULD, 1000);
  network->log.clear();
  ASSERT_TRUE(Operate(PANEL_DET10, 0));
  EXPECT_EQ(Zelk10, 0);
  EXPECT_EQ(network->log, (Log{"#10 DISABLE_HV", "#10 SET_HV 0", "#10 CLEAR_ALL", "#10 STOP",
                               "#10 SET_MODE_PHA"}));
  EXPECT_STREQ(SETSENSORVOLT, "SET_HV 1000");  // the settings are read on every call
  EXPECT_FALSE(network->detector(10).hv_enabled);
  EXPECT_FALSE(network->detector(10).list_mode);

  network->log.clear();
  ASSERT_TRUE(Operate(PANEL_DET01, 1));
  EXPECT_EQ(network->log[2], "#1 SET_HV 1000");
  EXPECT_EQ(network->log[5], "#1 SET_LLD 50");
  EXPECT_EQ(network->log[6], "#1 SET_ULD 1000");
  EXPECT_EQ(network->detector(10).hv, 0);  // untouched by detector 1's switch
}

TEST_F(AcquisitionTest, EachSwitchAddressesItsOwnDetectorAndFlag) {
  for (int n = 1; n <= 12; ++n) {
    network->log.clear();
    ASSERT_TRUE(Operate(PANEL_DET01 + n - 1, 1));
    EXPECT_EQ(app::ZelkFlag(n), 1);
    ASSERT_EQ(network->log.size(), 8u);
    for (const std::string& line : network->log)
      EXPECT_EQ(line.substr(0, line.find(' ')), "#" + std::to_string(n));
  }
}

// A detector that does not take its settings is not counted as on: the
// operator is told once which detector and which step failed, and the
// switch goes back off, so the run switches do not appear.
TEST_F(AcquisitionTest, AFailedConfigurationIsToldAndLeavesTheSwitchOff) {
  network->SetFault(7, detectors::Fault::kNoAnswer);
  ASSERT_TRUE(Operate(PANEL_DET07, 1));
  EXPECT_EQ(Zelk07, 0);
  int shown = -1;
  GetCtrlVal(panelHandle, PANEL_DET07, &shown);
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].title, "Detector 7");
  EXPECT_EQ(ui.messages[0].text,
            "Detector 7 (#7) could not be configured: \"CLEAR_ALL\" failed. Its switch is off; "
            "check the detector and switch it on again.");

  // Switching off a detector that does not answer is told too; it stays off.
  network->SetFault(7, detectors::Fault::kNone);
  ASSERT_TRUE(Operate(PANEL_DET07, 1));
  EXPECT_EQ(Zelk07, 1);
  network->SetFault(7, detectors::Fault::kNoAnswer);
  ASSERT_TRUE(Operate(PANEL_DET07, 0));
  EXPECT_EQ(Zelk07, 0);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text,
            "Detector 7 (#7) did not confirm switching off: \"DISABLE_HV\" failed.");
}

}  // namespace
