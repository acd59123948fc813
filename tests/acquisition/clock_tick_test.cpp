// The clock tick: clock text, shown sampling time, live-table refresh and the
// all-detectors rule.

#include "acquisition_fixture.h"

namespace {

using acq_test::AcquisitionTest;

// Drives clock ticks by hand through the headless station and checks what a tick does to the
// panel. Switch operations change detector flags at once, but the run switches and the note that
// replaces them follow at the next tick, so each check comes after TickClock. The second test
// shows that detector queries stop while the Monte Carlo panel is open and resume once it is quit.
constexpr int kRunSwitches[] = {PANEL_READINGS, PANEL_TYPE_READINGS, PANEL_MINMAX, PANEL_SAVEFILE};

TEST_F(AcquisitionTest, RunSwitchesShowOnlyWhileAllTwelveDetectorsAreOn) {
  auto expect_shown = [](bool shown) {
    for (int c : kRunSwitches) EXPECT_EQ(Visible(c), shown) << "control " << c;
    EXPECT_EQ(Visible(PANEL_ALL_ON_NOTE), !shown);
  };
  TickClock();
  expect_shown(false);
  for (int c = PANEL_DET01; c < PANEL_DET12; ++c) ASSERT_TRUE(Operate(c, 1));
  TickClock();
  expect_shown(false);
  ASSERT_TRUE(Operate(PANEL_DET12, 1));
  expect_shown(false);  // only at the next tick
  TickClock();
  expect_shown(true);
  ASSERT_TRUE(Operate(PANEL_DET07, 0));
  TickClock();
  expect_shown(false);
  for (int c : {PANEL_HV, PANEL_LLD, PANEL_ULD}) EXPECT_FALSE(Dimmed(c));
}

TEST_F(AcquisitionTest, TickShowsClockAndTimerIntervalButSkipsDetectorsWhileDimmed) {
  SetCtrlAttribute(panelHandle, PANEL_EVENT_TIMER, ATTR_INTERVAL, 2.5);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_MONTE_CARLO));
  clock->Advance(1.0);
  TickClock();
  EXPECT_EQ(CtrlText(PANEL_CLOCK), "Tue Jul 31 14:05:34 2012\n");
  double shown = 0;
  GetCtrlVal(panelHandle, PANEL_SAMPLING_TIME_SHOWN, &shown);
  EXPECT_EQ(shown, 2.5);
  EXPECT_EQ(SamplingTime, 2.5);
  EXPECT_TRUE(network->log.empty());
  EXPECT_EQ(Text(1, 1), "");

  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_QUIT));
  TickClock();
  // The log was still empty before this tick, so all 60 entries come from one refresh, five
  // queries for each of twelve detectors.
  EXPECT_EQ(network->log.size(), 12u * 5u);
  EXPECT_EQ(Text(1, 1), " 512 0301");
}

}  // namespace
