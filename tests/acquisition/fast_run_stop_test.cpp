// A fast run stopped part-way: the samples taken stay in a file closed as
// at the normal end, the session ends, the controls come back, and quitting
// during the run stops it first.

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>

#include "acquisition/acquisition_state.h"
#include "acquisition_fixture.h"
#include "app/callbacks.h"

namespace {

using acq_test::AcquisitionTest;

// Counts the record lines of a count file after checking that each is a
// whole record (time stamp and twelve fields).
int WholeRecords(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);  // header
  std::getline(in, line);  // blank
  const std::regex record(R"(^ *\d+ : +\d+ : +\d+ : +\d+   ( +-?\d+ ){12}$)");
  int n = 0;
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, record)) << line;
    ++n;
  }
  return n;
}

TEST_F(AcquisitionTest, StoppedFastRunLeavesTheFileOfTheSamplesTaken) {
  PrepareFastRun(300, 0);
  ui.cancel_after_reports = 10;  // the operator presses Stop part-way
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));

  const int taken = EventCounter;
  EXPECT_GT(taken, 1);
  EXPECT_LT(taken, 300);
  EXPECT_EQ(ui.counter_values.back(), taken);
  auto files = FilesIn("RPT1 Counts");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(WholeRecords(ReadFile(files[0])), taken - 1);
  EXPECT_EQ(VarPtr, nullptr);
  EXPECT_FALSE(acquisition::FastRunActive());
  for (int c : {PANEL_TYPE_READINGS, PANEL_EVENTS, PANEL_START_SAMPLING}) EXPECT_FALSE(Dimmed(c));
  EXPECT_TRUE(Dimmed(PANEL_STOP_SAMPLING));
  std::string summary;
  GetCtrlVal(panelHandle, PANEL_SUMMARY, &summary);
  EXPECT_NE(summary.find("(stopped)"), std::string::npos) << summary;
}

TEST_F(AcquisitionTest, CompletedFastRunSaysWhatItWrote) {
  PrepareFastRun(20, 0);
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  EXPECT_EQ(EventCounter, 20);
  EXPECT_EQ(WholeRecords(ReadFile(FilesIn("RPT1 Counts")[0])), 19);
  std::string summary;
  GetCtrlVal(panelHandle, PANEL_SUMMARY, &summary);
  EXPECT_NE(summary.find("Fast run: 20 of 20 samples, 19 records in \"RPT1 Counts/"),
            std::string::npos)
      << summary;
  // One progress report per percent at most, the last at the end.
  EXPECT_LE(ui.progress.size(), 21u);
  EXPECT_EQ(ui.progress.back().first, 1.0);
}

TEST_F(AcquisitionTest, QuitDuringAFastRunStopsItAndClosesTheFileFirst) {
  PrepareFastRun(50, 10);
  // The operator quits while the run pauses after its fifth sample, and says
  // yes: the press is handled on the interface thread while the worker waits.
  int pauses_seen = 0;
  acquisition::SetPauseFunction([&](int) {
    if (++pauses_seen != 5) return;
    std::promise<void> handled;
    platform::PostToInterface([&] {
      End_Program(panelHandle, PANEL_QUIT, EVENT_COMMIT, nullptr, 0, 0);
      handled.set_value();
    });
    handled.get_future().wait();
  });
  ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_START_SAMPLING));
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(EventCounter, 5);
  EXPECT_TRUE(ui.quit_called);
  EXPECT_EQ(VarPtr, nullptr);
  EXPECT_EQ(WholeRecords(ReadFile(FilesIn("RPT1 Counts")[0])), 4);
}

}  // namespace
