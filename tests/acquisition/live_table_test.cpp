// The live table refresh: cell compositions, colours, missing answers and the
// one-time copy of serial numbers to the calibration panel.

#include "acquisition/live_table.h"

#include "acquisition_fixture.h"

namespace {

using acq_test::AcquisitionTest;
using acquisition::BadColor;
using acquisition::GoodColor;

TEST(LiveTableCells, ComposeFromTheDocumentedCharacterPositions) {
  EXPECT_EQ(acquisition::SerialCell("$S5120301"), " 512 0301");
  // Only characters 4..6 stand before Volt, whatever 2 and 3 hold; a longer
  // answer's tail follows.
  EXPECT_EQ(acquisition::VoltageCell("$V12800080069ab"), "    800 Volt   ");
  EXPECT_EQ(acquisition::VoltageCell("$V12800080069abXY"), "    800 Volt   XY");
  EXPECT_EQ(acquisition::ModeCell("$MLIST       123", "$D00050123", "$D01000123"),
            "LIS  / 50 / 1000");
  EXPECT_EQ(acquisition::ModeCell("$MPHA        123++", "$D00005123", "$D00500123"),
            "PHA  / 05 / 0500++");
  // A missing discriminator answer is never read; a short answer never read
  // past its end.
  EXPECT_EQ(acquisition::ModeCell("$MLIST       123", std::nullopt, "$D01000123"),
            "LIS  / -- / 1000");
  EXPECT_EQ(acquisition::ModeCell("$MLIST       123", "$D00050123", std::nullopt),
            "LIS  / 50 / ----");
  EXPECT_EQ(acquisition::VoltageCell("OK"), "        Volt   ");
  EXPECT_EQ(acquisition::SerialCell(""), "     ");
}

TEST_F(AcquisitionTest, RefreshShowsSettingsInGreenOrRed) {
  SetCtrlVal(panelHandle, PANEL_HV, 800);
  SetCtrlVal(panelHandle, PANEL_LLD, 50);
  SetCtrlVal(panelHandle, PANEL_ULD, 1000);
  ASSERT_TRUE(Operate(PANEL_DET01, 1));
  SetCtrlVal(panelHandle, PANEL_HV, 0);  // enabled at 0 V: status '5'
  ASSERT_TRUE(Operate(PANEL_DET02, 1));
  TickClock();

  EXPECT_EQ(Text(1, 1), " 512 0301");
  EXPECT_EQ(Text(2, 1), "    800 Volt   ");
  EXPECT_EQ(Text(3, 1), "LIS  / 50 / 1000");
  EXPECT_EQ(Color(2, 1), GoodColor());
  EXPECT_EQ(Color(3, 1), GoodColor());
  // The digits are shown, but the status makes the voltage cell red.
  EXPECT_EQ(Text(2, 2), "    000 Volt   ");
  EXPECT_EQ(Color(2, 2), BadColor());
  EXPECT_EQ(Color(3, 2), GoodColor());
  // A detector never switched on: voltage off, pulse-height mode.
  EXPECT_EQ(Text(3, 3), "PHA  / 00 / 0000");
  EXPECT_EQ(Color(2, 3), BadColor());
  EXPECT_EQ(Color(3, 3), BadColor());
  EXPECT_EQ(Text(1, 13), "");
  EXPECT_EQ(Text(2, 13), "");
  EXPECT_EQ(Text(3, 13), "");
  EXPECT_EQ(GoodColor(), MakeColor(0, 130, 0));
  EXPECT_EQ(BadColor(), MakeColor(170, 0, 0));
}

TEST_F(AcquisitionTest, MissingAnswersLeaveCellsAndCalibrationSerialsAlone) {
  auto mc_serial = [](int table, int row) {
    std::string s;
    GetTableCellVal(mcPanelHandle, table, MakePoint(1, row), &s);
    return s;
  };
  network->SetFault(4, detectors::Fault::kNoAnswer);
  TickClock();
  EXPECT_EQ(Text(1, 4), "");
  EXPECT_EQ(mc_serial(MCPANEL_RESPONSE_TABLE, 4), "");
  EXPECT_EQ(mc_serial(MCPANEL_RESPONSE_TABLE, 5), " 512 0305");
  EXPECT_EQ(mc_serial(MCPANEL_DETECTOR_TABLE, 5), " 512 0305");

  // Later refreshes fill the live table only.
  network->SetFault(4, detectors::Fault::kNone);
  TickClock();
  EXPECT_EQ(Text(1, 4), " 512 0304");
  EXPECT_EQ(mc_serial(MCPANEL_RESPONSE_TABLE, 4), "");
  EXPECT_EQ(mc_serial(MCPANEL_DETECTOR_TABLE, 4), "");

  // An answer that stops arriving leaves the last text in place, and a
  // refresh does not rearrange it a second time.
  ASSERT_TRUE(Operate(PANEL_DET04, 1));
  TickClock();
  std::string voltage = Text(2, 4), mode = Text(3, 4);
  network->SetFault(4, detectors::Fault::kNoAnswer);
  TickClock();
  TickClock();
  EXPECT_EQ(Text(1, 4), " 512 0304");
  EXPECT_EQ(Text(2, 4), voltage);
  EXPECT_EQ(Text(3, 4), mode);
}

}  // namespace
