/*
 * Operates the results panel's controls as an operator would and checks the settings, files,
 * messages and panel state that follow. A headless backend stands in for the screen: tests queue
 * the file popup's answer first, then operate the control, which takes the answer from the queue.
 * The backend also notes how the panel looks when the analysis task is handed over, a state that
 * is gone once the control returns. File paths are relative to the working directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "../support/station_fixture.h"
#include "analysis/analysis_run.h"
#include "app/callbacks.h"
#include "app/status_text.h"

namespace {

namespace fs = std::filesystem;
using rpt_test::StationTest;

const int kRed = app::StatusRed();
const int kGreen = app::StatusGreen();

// Looks at the results panel at the moment the work is handed over.
class WatchingBackend : public platform::HeadlessBackend {
 public:
  // The panel has to be read before the base call, because that call runs the task and the panel
  // is back to idle afterwards.
  void RunTask(const std::string& title, std::function<void(platform::TaskProgress&)> work,
               std::function<void()> done) override {
    GetCtrlVal(resPanelHandle, RESPANEL_STATUS, &status);
    GetCtrlAttribute(resPanelHandle, RESPANEL_STATUS, ATTR_TEXT_COLOR, &color);
    GetPanelAttribute(resPanelHandle, ATTR_DIMMED, &dimmed);
    HeadlessBackend::RunTask(title, std::move(work), std::move(done));
  }
  std::string status;
  // No real dimmed state is -1, so a test that never reached RunTask cannot pass by accident.
  int color = -1, dimmed = -1;
};

class AnalysisGlueTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    // Has to be in place before a control is operated, so that popups and tasks reach this object.
    platform::SetBackend(&watch);
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_RESULTS));
    fs::copy_file(fs::path(RPT_FIXTURES_DIR) / "analysis/three_records.txt",
                  "RPT2 Coordinates/three.txt");
    // Settings that let the worked example into every grid.
    Set(RESPANEL_VEL_MIN, -1.0);
    Set(RESPANEL_VEL_MAX, 1.0);
    Set(RESPANEL_X_MIN, -0.01);
    Set(RESPANEL_X_MAX, 0.01);
    Set(RESPANEL_Y_MIN, -0.01);
    Set(RESPANEL_Y_MAX, 0.01);
    Set(RESPANEL_Z_MIN, 0.1);
    Set(RESPANEL_Z_MAX, 0.3);
    // The minimum count is an integer control, so it bypasses Set, which passes a double. With 0,
    // a cell holding a single sample is already written.
    SetCtrlVal(resPanelHandle, RESPANEL_MIN_COUNT, 0);
  }
  void Set(int control, double v) { SetCtrlVal(resPanelHandle, control, v); }

  // The answer is queued first because the popup opens inside OperateControl. A failed ASSERT here
  // leaves only this helper; the calling test goes on.
  void Analyze(const std::string& answer) {
    watch.popup_answers.push_back(answer);
    ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_ANALYZE));
  }
  // Maps each file name to its full text, so comparing two maps reveals added, removed and changed
  // files whatever order the folder is listed in.
  std::map<std::string, std::string> Results() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator("RPT3 Results"))
      out[e.path().filename().string()] = ReadFile(e.path());
    return out;
  }
  void ExpectIdle() {
    std::string status;
    // dimmed starts at the value that fails, so a read that stores nothing is noticed.
    int color = 0, dimmed = 1;
    GetCtrlVal(resPanelHandle, RESPANEL_STATUS, &status);
    GetCtrlAttribute(resPanelHandle, RESPANEL_STATUS, ATTR_TEXT_COLOR, &color);
    GetPanelAttribute(resPanelHandle, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(status, "Standby");
    EXPECT_EQ(color, kGreen);
    EXPECT_EQ(dimmed, 0);
  }

  WatchingBackend watch;
};

TEST_F(AnalysisGlueTest, RunsOnTheChosenFileWithThePanelDimmedAndInProgress) {
  Analyze("RPT2 Coordinates/three.txt");
  ASSERT_EQ(watch.popups.size(), 1u);
  EXPECT_EQ(watch.popups[0].default_directory, "RPT2 Coordinates");
  EXPECT_EQ(watch.popups[0].title, "Select File");
  EXPECT_EQ(watch.popups[0].button_label, 2);
  EXPECT_EQ(watch.status, "In Progress");
  EXPECT_EQ(watch.color, kRed);
  EXPECT_EQ(watch.dimmed, 1);
  ExpectIdle();
  EXPECT_TRUE(watch.messages.empty());
  const auto out = Results();
  // Four files of means, three of deviations, three of occupancy and the histogram.
  ASSERT_EQ(out.size(), 11u);
  // The midpoint radii 0.001 and 0.003 both lie in ring 0, whose outer edge is 0.50 cm. Their
  // radial velocities, 0.01 and 0.02, average 0.015.
  EXPECT_EQ(out.at("R-Z.txt"), "    +0.50    +20.00  +0.01500  +0.00000\n");
  EXPECT_EQ(out.at("X-Y.txt"), "    +0.00     +0.00  +0.00000  +0.01000 \n");
  EXPECT_EQ(FileBrowser, "RPT2 Coordinates/three.txt");
}

// Each setting reaches the parameter it names: a wrong wire empties the
// wrong file or leaves a limit unapplied.
TEST_F(AnalysisGlueTest, EverySettingReachesItsParameter) {
  // Slab bounds are exclusive, so an x minimum of 0.003 drops the midpoint at 0.003 too, and a y
  // bound of 0 drops samples with y = 0. A maximum velocity of 0.005 cuts vx from 0.01, and a
  // minimum of 0.002 lifts vz from 0. Two samples in a cell are not above a minimum count of 2.
  struct Case {
    int control;
    double value;
    const char* file;
    std::string content;
  } cases[] = {
      {RESPANEL_X_MIN, 0.003, "Y-Z.txt", ""},  // both midpoints (0.001, 0.003) out
      {RESPANEL_X_MAX, 0.0, "Y-Z.txt", ""},
      {RESPANEL_Y_MIN, 0.0, "X-Z.txt", ""},
      {RESPANEL_Y_MAX, 0.0, "X-Z.txt", ""},
      {RESPANEL_Z_MIN, 0.21, "X-Y.txt", ""},
      {RESPANEL_Z_MAX, 0.2, "X-Y.txt", ""},
      {RESPANEL_VEL_MAX, 0.005, "X-Z.txt", "    +0.00    +20.00  +0.00500  +0.00000 \n"},
      {RESPANEL_VEL_MIN, 0.002, "X-Z.txt", "    +0.00    +20.00  +0.01000  +0.00200 \n"},
      {RESPANEL_MIN_COUNT, 2, "R-Z.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    double before = 0;
    int before_int = 0;
    if (c.control == RESPANEL_MIN_COUNT) {
      GetCtrlVal(resPanelHandle, c.control, &before_int);
      SetCtrlVal(resPanelHandle, c.control, static_cast<int>(c.value));
    } else {
      GetCtrlVal(resPanelHandle, c.control, &before);
      Set(c.control, c.value);
    }
    Analyze("RPT2 Coordinates/three.txt");
    const auto out = Results();
    EXPECT_EQ(out.at(c.file), c.content);
    // Only that file changed from the worked example.
    for (const char* other : {"R-Z.txt", "X-Z.txt", "Y-Z.txt", "X-Y.txt"}) {
      // Checks only that the other files are not empty, since a velocity limit changes numbers in
      // several of them. The minimum count is left out because it applies to every grid and
      // empties these files together.
      if (std::string(other) != c.file && c.control != RESPANEL_MIN_COUNT) {
        EXPECT_NE(out.at(other), "") << other;
      }
    }
    // Restores the setting so that each case differs from the worked example in one value only.
    if (c.control == RESPANEL_MIN_COUNT)
      SetCtrlVal(resPanelHandle, c.control, before_int);
    else
      Set(c.control, before);
  }
  EXPECT_TRUE(watch.messages.empty());
}

TEST_F(AnalysisGlueTest, BadRecordIsReportedAndEarlierResultsStay) {
  Analyze("RPT2 Coordinates/three.txt");
  const auto before = Results();
  std::ofstream("RPT2 Coordinates/bad.txt")
      << "Time Sampling Time X Y Z\n\n10 : 15 : 42 : 0 0 : 100 +0.1 +0.2\n";
  Analyze("RPT2 Coordinates/bad.txt");
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("bad.txt:3: record has 12 fields"), std::string::npos)
      << watch.messages[0].text;
  ExpectIdle();
  EXPECT_EQ(Results(), before);
}

TEST_F(AnalysisGlueTest, ClosedPopupRunsNothing) {
  // An empty optional stands for a popup closed without a choice.
  watch.popup_answers.push_back(std::nullopt);
  ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_ANALYZE));
  EXPECT_TRUE(Results().empty());
  EXPECT_TRUE(watch.messages.empty());
  ExpectIdle();
}

TEST_F(AnalysisGlueTest, OperatorIsToldHowManyRecordsHadNoTimeStep) {
  // The first record has no predecessor and the next two have a zero interval, so only the fourth
  // forms a sample, from 0.002 to 0.004. The message is therefore a notice, and the full set of
  // files is still written.
  std::ofstream("RPT2 Coordinates/zero.txt")
      << "Time Sampling Time X Y Z\n\n"
      << "10 : 15 : 42 : 0 0 : 100 +0.00000 +0.00000 +0.20250\n"
      << "10 : 15 : 42 : 0 0 : 0 +0.00200 +0.00000 +0.20250\n"
      << "10 : 15 : 42 : 0 0 : 0 +0.00200 +0.00000 +0.20250\n"
      << "10 : 15 : 42 : 100 0 : 100 +0.00400 +0.00000 +0.20250\n";
  Analyze("RPT2 Coordinates/zero.txt");
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("2 records have a time step of 0 s or less"),
            std::string::npos)
      << watch.messages[0].text;
  EXPECT_EQ(Results().size(), 11u);
}

TEST_F(AnalysisGlueTest, OpenFileResultShowsTheChosenFile) {
  watch.popup_answers.push_back(std::nullopt);
  ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_OPEN_RESULT));
  ASSERT_EQ(watch.popups.size(), 1u);
  EXPECT_EQ(watch.popups[0].default_directory, "RPT3 Results");
  EXPECT_EQ(watch.popups[0].title, "Select File");
  EXPECT_TRUE(watch.viewer_calls.empty());

  // No analysis has run in this test; the backend just records the path it is asked to show.
  watch.popup_answers.push_back(std::string("RPT3 Results/R-Z.txt"));
  ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_OPEN_RESULT));
  ASSERT_EQ(watch.viewer_calls.size(), 1u);
  EXPECT_EQ(watch.viewer_calls[0], "RPT3 Results/R-Z.txt");
  EXPECT_TRUE(watch.messages.empty());
}

}  // namespace
