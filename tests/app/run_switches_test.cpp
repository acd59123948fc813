// The run switches: flags and the enabling rules, in their stated order.

#include <vector>

#include "../acquisition/acquisition_fixture.h"

namespace {

using acq_test::AcquisitionTest;

// The run switches are operated as the operator would, and the tests check the global flags, which
// controls are dimmed, the statistics and the commands sent to the detectors. Every test starts
// with all detectors switched on and one clock tick done. Where the order of the enabling rules
// matters, the recorded control changes are compared as a sequence and not just by their end
// state.
class RunSwitchTest : public AcquisitionTest {
 protected:
  void SetUp() override {
    AcquisitionTest::SetUp();
    SwitchAllDetectorsOn();
    TickClock();
  }
};

std::vector<int> Detectors() {
  std::vector<int> v;
  for (int c = PANEL_DET01; c <= PANEL_DET12; ++c) v.push_back(c);
  return v;
}

// The first three controls in the list belong to type 0 and the rest to type 1, so each change of
// type dims one group and enables the other.
TEST_F(RunSwitchTest, TypeSwitchEnablesOneKindOfRunInAFixedOrder) {
  std::vector<int> order = {PANEL_EVENTS,        PANEL_START_SAMPLING, PANEL_SLEEP,
                            PANEL_MINMAX,        PANEL_SAVEFILE,       PANEL_SAMPLING_TIME,
                            PANEL_SAMPLING_NOTE, PANEL_READINGS};
  for (int c : Detectors()) order.push_back(c);
  // The type switch is dimmed at start-up and is enabled only by the count file switch.
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
  for (int type : {0, 1, 0}) {
    // Cleared on every pass so that only this switch's changes are counted: 8 listed controls and
    // 12 detectors, plus one leading entry that is left out of the order check, make 21.
    ui.changes.clear();
    ASSERT_TRUE(Operate(PANEL_TYPE_READINGS, type));
    EXPECT_EQ(TypeReadings, type);
    ASSERT_EQ(ui.changes.size(), 1u + order.size());
    EXPECT_EQ(std::vector<int>(ui.changes.begin() + 1, ui.changes.end()), order);
    bool timed = type == 1;
    for (int c : {PANEL_EVENTS, PANEL_START_SAMPLING, PANEL_SLEEP}) EXPECT_EQ(Dimmed(c), timed);
    for (int c : order) {
      if (c != PANEL_EVENTS && c != PANEL_START_SAMPLING && c != PANEL_SLEEP) {
        EXPECT_EQ(Dimmed(c), !timed) << "control " << c;
      }
    }
  }
}

TEST_F(RunSwitchTest, CountFileSwitchGovernsTheTypeSwitch) {
  // Start-up: count file off, type switch dimmed (showing timed readings).
  EXPECT_TRUE(Dimmed(PANEL_TYPE_READINGS));
  int shown = 0;
  GetCtrlVal(panelHandle, PANEL_TYPE_READINGS, &shown);
  EXPECT_EQ(shown, 1);
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
  EXPECT_EQ(SaveFile, 1);
  EXPECT_FALSE(Dimmed(PANEL_TYPE_READINGS));
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 0));
  EXPECT_EQ(SaveFile, 0);
  EXPECT_TRUE(Dimmed(PANEL_TYPE_READINGS));
}

TEST_F(RunSwitchTest, ReadingsSwitchLocksTheSetupWhileOn) {
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  EXPECT_EQ(Readings, 1);
  // With all twelve detectors on, the last command logged is the one to number 12.
  EXPECT_EQ(network->log.back(), "#12 START");
  for (int c : {PANEL_TYPE_READINGS, PANEL_SAMPLING_TIME, PANEL_SAMPLING_NOTE, PANEL_SAVEFILE})
    EXPECT_TRUE(Dimmed(c)) << "control " << c;
  for (int c : Detectors()) EXPECT_TRUE(Dimmed(c));
  // The graph control goes the opposite way from the setup: enabled while readings are on, dimmed
  // when they end.
  EXPECT_FALSE(Dimmed(PANEL_GRAPH));

  // Off with the count file off: the type switch stays dimmed.
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  EXPECT_EQ(Readings, 0);
  EXPECT_EQ(network->log.back(), "#12 STOP");
  EXPECT_TRUE(Dimmed(PANEL_TYPE_READINGS));
  for (int c : {PANEL_SAMPLING_TIME, PANEL_SAMPLING_NOTE, PANEL_SAVEFILE}) EXPECT_FALSE(Dimmed(c));
  for (int c : Detectors()) EXPECT_FALSE(Dimmed(c));
  EXPECT_TRUE(Dimmed(PANEL_GRAPH));

  // With the count file on, ending the session enables it.
  ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
  // A full session, on and off, because the type switch is judged when the readings end.
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  EXPECT_FALSE(Dimmed(PANEL_TYPE_READINGS));
}

TEST_F(RunSwitchTest, ReadingsSwitchResetsTheStatisticsEitherWay) {
  for (int value : {1, 0}) {
    // Spoilt before each pass, so switching on and switching off must each do the reset
    // themselves.
    Min[3] = 7;
    MaxP[3] = 55.0;
    ASSERT_TRUE(Operate(PANEL_READINGS, value));
    EXPECT_EQ(Min[3], 1000000000);
    EXPECT_EQ(MinP[3], 100.0);
    EXPECT_EQ(MaxP[3], 0.0);
  }
}

TEST_F(RunSwitchTest, StatisticsSwitchWritesNotDefinedEvenWhenSwitchedOff) {
  // Set by hand so that the switch has something to clear, even though it is operated with 0.
  F1 = 1;
  ASSERT_TRUE(Operate(PANEL_MINMAX, 0));
  EXPECT_EQ(MinMaxS, 0);
  EXPECT_EQ(F1, 0);
  for (int row = 1; row <= 12; ++row) {
    EXPECT_EQ(Text(5, row), "N/D");
    EXPECT_EQ(Text(7, row), "N/D");
  }
  // Row 13 lies just past the twelve detector rows and must stay untouched.
  EXPECT_EQ(Text(5, 13), "");
}

TEST_F(RunSwitchTest, SamplingTimeBecomesTheTimerIntervalAtOnce) {
  ASSERT_TRUE(Operate(PANEL_RPTMET, 1));
  EXPECT_EQ(RPTMET, 1);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_SAMPLING_TIME, platform::Value{2.5}));
  EXPECT_EQ(SamplingTime, 2.5);
  double interval = 0, shown = 0;
  GetCtrlAttribute(panelHandle, PANEL_EVENT_TIMER, ATTR_INTERVAL, &interval);
  EXPECT_EQ(interval, 2.5);
  GetCtrlVal(panelHandle, PANEL_SAMPLING_TIME_SHOWN, &shown);
  // The timer already runs at 2.5, but the displayed copy is refreshed only by the clock tick
  // below.
  EXPECT_NE(shown, 2.5);
  TickClock();
  GetCtrlVal(panelHandle, PANEL_SAMPLING_TIME_SHOWN, &shown);
  EXPECT_EQ(shown, 2.5);
}

}  // namespace
