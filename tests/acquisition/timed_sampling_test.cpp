// Timed samples: counts and percentages in the live table, statistics,
// detectors without data.

#include "acquisition/statistics.h"
#include "acquisition_fixture.h"

namespace {

using acq_test::ScriptedTest;

// In the live table read here, rows 1 to 12 are the detectors and row 13 is the total. Column 4
// holds counts, 5 count statistics, 6 percentages and 7 percentage statistics.
class TimedTest : public ScriptedTest {
 protected:
  // Detectors on, statistics on, count file as asked, readings on.
  void StartTimedReadings(bool count_file = false) {
    SwitchAllDetectorsOn();
    TickClock();
    ASSERT_TRUE(Operate(PANEL_MINMAX, 1));
    if (count_file) {
      ASSERT_TRUE(Operate(PANEL_SAVEFILE, 1));
    }
    ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  }
  // A sample in which detector 1 counts a and detector 2 counts b.
  void Sample(int a, int b = 0) {
    // The sample waits in the link's queue until a sampling tick reads it, so each push is paired
    // with one tick.
    link->PushSample({a, b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    TickSampling();
  }
};

TEST_F(TimedTest, PercentagesComeFromTheTableAndAZeroTotalShowsZero) {
  StartTimedReadings();
  Sample(10, 30);
  // The total is 10 + 30 = 40, so detector 1 has 10 / 40 = 25 % and detector 2 has 75 %.
  EXPECT_EQ(Int(4, 13), 40);
  EXPECT_EQ(Double(6, 1), 25.0);
  EXPECT_EQ(Double(6, 2), 75.0);
  for (int row = 3; row <= 12; ++row) EXPECT_EQ(Double(6, row), 0.0);
  EXPECT_EQ(Double(6, 13), 100.0);

  // With a total of 0 a plain division would give NaN; every row must show 0 instead, and the
  // total row 0 rather than 100.
  Sample(0, 0);
  for (int row = 1; row <= 13; ++row) EXPECT_EQ(Double(6, row), 0.0) << "row " << row;
}

TEST_F(TimedTest, TickWithReadingsOffTouchesNothing) {
  SwitchAllDetectorsOn();
  TickClock();
  // Cleared after the switch-on, so that anything logged later can only come from the tick, which
  // has a sample queued to tempt it.
  link->log.clear();
  link->PushSample({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
  TickSampling();
  EXPECT_TRUE(link->log.empty());
  EXPECT_EQ(Int(4, 13), 0);
}

// If the first count of 100 were included, the minimum would be 100 and the spread 1430 instead of
// 1530 - 1200 = 330.
TEST_F(TimedTest, CountStatisticsIgnoreTheFirstSample) {
  StartTimedReadings();
  Sample(100);
  EXPECT_EQ(Text(5, 1), " ");
  EXPECT_EQ(Text(7, 1), " ");
  for (int count : {1200, 1530, 1300}) Sample(count);
  EXPECT_EQ(Text(5, 1), "1200 / 1530 / 330");
  EXPECT_EQ(Min[0], 1200);
  EXPECT_EQ(Text(5, 13), "");  // the total row never gets statistics
  EXPECT_EQ(Text(7, 13), "");
}

TEST_F(TimedTest, PercentageStatisticsIncludeTheFirstSample) {
  StartTimedReadings();
  Sample(824, 9176);  // 8.24 %
  Sample(910, 9090);  // 9.1 %
  Sample(890, 9110);  // 8.9 %
  // The minimum 8.24 comes from the first sample and the spread is 9.1 - 8.24 = 0.86, shown as
  // 0.9. The counts skip that sample, hence 890 and not 824 below.
  EXPECT_EQ(Text(7, 1), "8.2 / 9.1 / 0.9");
  EXPECT_EQ(Text(5, 1), "890 / 910 / 20");
}

TEST_F(TimedTest, StatisticsSwitchMidSessionRearmsWithoutResetting) {
  StartTimedReadings(/*count_file=*/true);
  Sample(700);
  Sample(500);
  Sample(900);
  ASSERT_EQ(Min[0], 500);
  ASSERT_EQ(Max[0], 900);
  // Operating the switch again sets F1 back to 0, so the next sample is handled as a first one.
  ASSERT_TRUE(Operate(PANEL_MINMAX, 1));
  for (int row = 1; row <= 12; ++row) {
    EXPECT_EQ(Text(5, row), "N/D");
    EXPECT_EQ(Text(7, row), "N/D");
  }
  EXPECT_EQ(F1, 0);
  Sample(400);
  // The re-armed first sample puts Min back to its start value but leaves Max at 900, so Dif is
  // 900 - 1000000000 = -999999100. The text stays blank, which keeps these numbers off the table.
  EXPECT_EQ(Min[0], 1000000000);
  EXPECT_EQ(Max[0], 900);
  EXPECT_EQ(Dif[0], -999999100);
  EXPECT_EQ(Text(5, 1), " ");
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  // Samples 2 and 3 were written; the first and the re-armed one were not.
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ReadFile(files[0]).size(), 118u + 2u * 118u);
}

TEST_F(TimedTest, StatisticsTextsShowWholeNumbers) {
  EXPECT_EQ(acquisition::CountStatsText(1500000000, 2000000000, 500000000),
            "1500000000 / 2000000000 / 500000000");
  EXPECT_EQ(acquisition::CountStatsText(1000000000, 0, -1000000000),
            "1000000000 / 0 / -1000000000");
  EXPECT_EQ(acquisition::PercentStatsText(100.0, 0.0, -100.0), "100.0 / 0.0 / -100.0");
  StartTimedReadings();
  // Nine-digit counts: 32 characters, past the 31 a fixed buffer would hold.
  Sample(150000000);
  Sample(200000000);
  Sample(150000000);
  EXPECT_EQ(Text(5, 1), "150000000 / 200000000 / 50000000");
}

TEST_F(TimedTest, SessionEndClearsCountsAndPercentagesOnly) {
  StartTimedReadings();
  Sample(10, 30);
  Sample(10, 30);
  std::string stats = Text(5, 1), pstats = Text(7, 1);
  // Column 1 is filled by hand to show that the clearing stays within columns 4 and 6.
  SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(1, 1), "serial");
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  for (int row = 1; row <= 13; ++row) {
    EXPECT_EQ(Int(4, row), 0);
    EXPECT_EQ(Double(6, row), 0.0);
  }
  EXPECT_EQ(Text(1, 1), "serial");
  EXPECT_EQ(Text(5, 1), stats);
  EXPECT_EQ(Text(7, 1), pstats);
}

TEST_F(TimedTest, DetectorWithoutDataCountsZeroAndIsToldOncePerSession) {
  StartTimedReadings(/*count_file=*/true);
  for (int i = 0; i < 3; ++i) {
    link->PushSample({10, 20, 30, 40, std::nullopt, 60, 70, 80, 90, 100, 110, std::nullopt});
    TickSampling();
    EXPECT_EQ(Int(4, 5), 0);
    EXPECT_EQ(lArray, nullptr);  // detector 12's read left no array behind
  }
  // The ten detectors that answered add up to 610; the two without data add nothing.
  EXPECT_EQ(Int(4, 13), 610);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("#5"), std::string::npos);
  ASSERT_TRUE(Operate(PANEL_READINGS, 0));
  std::string text = ReadFile(FilesIn("RPT1 Counts")[0]);
  EXPECT_EQ(text.substr(118 + 21 + 4 * 8, 8), "      0 ");  // detector 5's field

  clock->Advance(5.0);
  // A new session reports the silent detector again, which brings the messages to two.
  ASSERT_TRUE(Operate(PANEL_READINGS, 1));
  link->PushSample({1, 1, 1, 1, std::nullopt, 1, 1, 1, 1, 1, 1, 1});
  TickSampling();
  EXPECT_EQ(ui.messages.size(), 2u);
}

}  // namespace
