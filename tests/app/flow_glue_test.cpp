#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../flow/flow_test_support.h"
#include "../support/station_fixture.h"
#include "app/callbacks.h"
#include "app/status_text.h"

namespace {

namespace fs = std::filesystem;
using rpt_test::StationTest;

// Looks at the results panel at the moment the work is handed over.
class WatchingBackend : public platform::HeadlessBackend {
 public:
  void RunTask(const std::string& title, std::function<void(platform::TaskProgress&)> work,
               std::function<void()> done) override {
    GetCtrlVal(resPanelHandle, RESPANEL_STATUS, &status);
    GetPanelAttribute(resPanelHandle, ATTR_DIMMED, &dimmed);
    task_title = title;
    HeadlessBackend::RunTask(title, std::move(work), std::move(done));
  }
  std::string status, task_title;
  int dimmed = -1;
};

class FlowGlueTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    platform::SetBackend(&watch);
    ASSERT_TRUE(platform::OperateControl(panelHandle, PANEL_OPEN_RESULTS));
    // Up and down at 2 cm from the axis, 0.1 s per record.
    std::vector<flow_test::Point> points;
    for (int i = 0; i < 400; ++i) {
      const double t = 0.1 * i;
      points.push_back({0.02 * std::cos(0.2 * t), 0.02 * std::sin(0.2 * t),
                        0.2 - 0.08 * std::cos(2 * M_PI * t / 5), 0, 0, 0});
    }
    flow_test::WriteCoordinates("RPT2 Coordinates/run.txt", points, 100);
  }
  void Run(const std::string& answer) {
    watch.popup_answers.push_back(answer);
    ASSERT_TRUE(platform::OperateControl(resPanelHandle, RESPANEL_FLOW_FIELDS));
  }
  void ExpectIdle() {
    std::string status;
    int dimmed = 1;
    GetCtrlVal(resPanelHandle, RESPANEL_STATUS, &status);
    GetPanelAttribute(resPanelHandle, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(status, "Standby");
    EXPECT_EQ(dimmed, 0);
  }

  WatchingBackend watch;
};

// The files of `rpt flow` land in "RPT3 Results/<name>_flow", the panel is
// dimmed while the work runs, and the viewer is shown the folder.
TEST_F(FlowGlueTest, WritesTheFlowFolderInTheResultsAndShowsIt) {
  Run("RPT2 Coordinates/run.txt");
  EXPECT_EQ(watch.task_title, "Flow fields");
  EXPECT_EQ(watch.status, "In Progress");
  EXPECT_EQ(watch.dimmed, 1);
  ExpectIdle();
  EXPECT_TRUE(watch.messages.empty());
  const fs::path folder = "RPT3 Results/run_flow";
  for (const char* name :
       {"flow_rz.csv", "flow_rtz.csv", "lagrangian.csv", "flow_rz.vti", "flow.provenance.json"}) {
    EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
  }
  std::string summary;
  GetCtrlVal(resPanelHandle, RESPANEL_SUMMARY, &summary);
  EXPECT_NE(summary.find("400 records"), std::string::npos) << summary;
  EXPECT_NE(summary.find("run_flow"), std::string::npos) << summary;
  ASSERT_EQ(watch.results_viewer_calls.size(), 1u);
  EXPECT_NE(watch.results_viewer_calls[0].find("run_flow"), std::string::npos);
  // The documented result files are not among what it wrote.
  EXPECT_FALSE(fs::exists("RPT3 Results/R-Z.txt"));
}

// A cancelled run and a file that cannot be read leave no folder; the
// operator is told why, the file and line named.
TEST_F(FlowGlueTest, CancelOrABadFileWritesNothing) {
  watch.cancel_after_reports = 1;
  Run("RPT2 Coordinates/run.txt");
  ExpectIdle();
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("cancelled"), std::string::npos);
  EXPECT_FALSE(fs::exists("RPT3 Results/run_flow"));

  watch.cancel_after_reports = -1;
  watch.messages.clear();
  {
    std::ofstream bad("RPT2 Coordinates/bad.txt");
    bad << "      Time             Sampling Time             X         Y         Z\n\n"
        << " 0 :  0 :  0 :   0        0 :   0          +0.01 +0.02 +0.1 \n"
        << " 0 :  0 :  0 : 100        0 : 100          +0.01 what +0.1 \n";
  }
  Run("RPT2 Coordinates/bad.txt");
  ExpectIdle();
  ASSERT_EQ(watch.messages.size(), 1u);
  EXPECT_NE(watch.messages[0].text.find("bad.txt:4"), std::string::npos) << watch.messages[0].text;
  EXPECT_FALSE(fs::exists("RPT3 Results/bad_flow"));
}

}  // namespace
