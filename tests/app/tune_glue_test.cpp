// "Tune from known positions..." on the calibration panel: the files it asks
// for, the tuned setup written as `rpt tune` writes it, the summary, the
// report and parity counts handed to the viewer, the offer to load the
// tuned setup into the tables; bad input named with nothing written and the
// tables unchanged; Cancel writing nothing.
//
// The counts are those the photon model itself expects for a rig whose
// detectors 5 and 10 count 15 % less and 12 % more than the nominal setup says,
// held at twelve positions spread through the vessel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/tuning_view.h"
#include "calibration_panel_fixture.h"
#include "montecarlo/constants.h"
#include "montecarlo/photon_model.h"
#include "montecarlo/response.h"
#include "util/setup_file.h"

namespace {

namespace fs = std::filesystem;
namespace mc = rpt::montecarlo;
using rpt_test::CalibrationPanelTest;

constexpr double kRecordSeconds = 50;
constexpr int kRecordsPerPosition = 3;
constexpr int kHistories = 20020;  // the station's (and `rpt tune`'s) default

class TuneGlueTest : public CalibrationPanelTest {
 protected:
  void SetUp() override {
    CalibrationPanelTest::SetUp();
    nominal_ = app::CalibrationTables();
    app::SetTuningViewer([this](const app::TuningView& v) { views_.push_back(v); });
  }
  void TearDown() override {
    app::SetTuningViewer(nullptr);
    CalibrationPanelTest::TearDown();
  }

  // Three heights, four azimuths, two radii.
  static std::vector<mc::GridPoint> Positions() {
    std::vector<mc::GridPoint> out;
    for (double z : {0.06, 0.14, 0.22}) {
      for (int a = 0; a < 4; ++a) {
        const double r = (a % 2 == 0 ? 0.03 : 0.06), phi = 0.4 + a * 1.5708;
        out.push_back({r * std::cos(phi), r * std::sin(phi), z});
      }
    }
    return out;
  }

  static std::string Stamp(double seconds) {
    const long ms = std::lround(seconds * 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
  }

  // The count file of the rig held at each position for three records, and
  // the positions as windows ("start,end,x_m,y_m,z_m") or as rows for marks.
  void WriteRun() {
    const auto points = Positions();
    rpt::CalibrationSetup rig = nominal_;
    rig[4].gain = 0.85;
    rig[9].gain = 1.12;
    std::vector<std::array<double, 12>> per_second(points.size());
    for (int d = 0; d < 12; ++d) {
      const mc::DetectorGeometry g{rig[d].x_cm / 100, rig[d].y_cm / 100, rig[d].z_cm / 100};
      std::vector<double> e(points.size());
      mc::ModelEfficiencies(mc::PhotonModel::kDocumented, g, rig[d].mu_per_m, points.data(),
                            static_cast<int>(points.size()), mc::kUniformSeed, 1u, e.data(),
                            kHistories);
      for (std::size_t k = 0; k < points.size(); ++k)
        per_second[k][d] = mc::CountsOf(kRecordSeconds, 100 * mc::kBecquerelPerMicrocurie,
                                        rig[d].dead_time_s, e[k] * rig[d].gain);
    }
    const double t0 = 10 * 3600.0;
    std::FILE* f = std::fopen("RPT1 Counts/held.txt", "w");
    std::fprintf(f, "       Time      ");
    for (int d = 1; d <= 12; ++d) std::fprintf(f, "     S%02d", d);
    std::fprintf(f, "\n\n");
    std::ofstream windows("RPT5 Calibration/windows.csv");
    windows << "start,end,x_m,y_m,z_m\n";
    for (std::size_t k = 0; k < points.size(); ++k) {
      const double first = t0 + kRecordSeconds * (kRecordsPerPosition * k + 1);
      const double last = first + kRecordSeconds * (kRecordsPerPosition - 1);
      char row[128];
      std::snprintf(row, sizeof row, "%s,%s,%.5f,%.5f,%.5f\n", Stamp(first - 1).c_str(),
                    Stamp(last + 0.5).c_str(), points[k].x, points[k].y, points[k].z);
      windows << row;
      for (int j = 0; j < kRecordsPerPosition; ++j) {
        const long ms = std::lround((first + j * kRecordSeconds) * 1000);
        std::fprintf(f, "%2ld : %2ld : %2ld : %3ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                     ms % 1000);
        for (int d = 0; d < 12; ++d) std::fprintf(f, "%8ld", std::lround(per_second[k][d]));
        std::fprintf(f, " \n");
      }
    }
    std::fclose(f);
  }

  // The setup as its file says it (gains included), for comparisons.
  std::string Saved(const rpt::CalibrationSetup& setup) {
    rpt::WriteSetupFile("compare.csv", setup);
    return ReadFile("compare.csv");
  }
  std::vector<double> Gains() const { return std::vector<double>(SetupGains, SetupGains + 12); }

  rpt::CalibrationSetup nominal_{};
  std::vector<app::TuningView> views_;
};

TEST_F(TuneGlueTest, WritesWhatTheBatchToolWritesAndLoadsItIntoTheTables) {
  WriteRun();
  rpt::WriteSetupFile("nominal.csv", nominal_);
  backend.popup_answers = {"RPT1 Counts/held.txt", "RPT5 Calibration/windows.csv", "tuned"};
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TUNE));
  ASSERT_TRUE(backend.messages.empty()) << backend.messages[0].text;

  // The popups: counts, positions (no marks: the file holds windows), output.
  ASSERT_EQ(backend.popups.size(), 3u);
  EXPECT_EQ(backend.popups[0].default_directory, "RPT1 Counts");
  EXPECT_EQ(backend.popups[1].default_directory, "RPT5 Calibration");
  EXPECT_EQ(backend.popups[1].default_spec, "*.csv");
  EXPECT_EQ(backend.popups[2].title, "Save tuned setup");
  // No fraction to tell while the fit runs: a busy box with the step.
  ASSERT_FALSE(backend.progress.empty());
  for (const auto& [fraction, text] : backend.progress) EXPECT_LT(fraction, 0) << text;
  EXPECT_NE(backend.progress.back().second.find("36 of 36 records at 12 known positions: step "),
            std::string::npos)
      << backend.progress.back().second;

  // The tuned setup, byte for byte what `rpt tune` writes from the same inputs.
  ASSERT_TRUE(fs::exists("tuned.csv"));
  const rpt_test::Outcome tool = RunTool({"tune", "--counts", "RPT1 Counts/held.txt", "--positions",
                                          "RPT5 Calibration/windows.csv", "--setup", "nominal.csv",
                                          "--activity", "100", "--output", "tool.csv"});
  ASSERT_EQ(tool.status, 0) << tool.err;
  EXPECT_EQ(ReadFile("tuned.csv"), ReadFile("tool.csv"));
  const rpt::CalibrationSetup tuned = rpt::ReadSetupFile("tuned.csv");
  EXPECT_NEAR(tuned[4].gain, 0.85, 0.01);
  EXPECT_NEAR(tuned[9].gain, 1.12, 0.01);

  // The summary: the file, the records, the deviance before and after, the
  // worst gain.
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  EXPECT_EQ(summary.rfind("Tune: \"tuned.csv\" written from 36 records at 12 known positions, "
                          "deviance per degree of freedom ",
                          0),
            0u)
      << summary;
  char worst[64];
  std::snprintf(worst, sizeof worst, ", worst gain %.4g (detector 5)", tuned[4].gain);
  EXPECT_NE(summary.find(worst), std::string::npos) << summary;
  EXPECT_NE(summary.find(" in "), std::string::npos) << summary;

  // The viewer got the report and a count per detector at every position.
  ASSERT_EQ(views_.size(), 1u);
  EXPECT_EQ(views_[0].setup_path, "tuned.csv");
  EXPECT_NE(views_[0].report.find("gain 5"), std::string::npos) << views_[0].report;
  EXPECT_NE(views_[0].report.find("deviance per degree of freedom"), std::string::npos);
  ASSERT_EQ(views_[0].measured.size(), 12u);
  ASSERT_EQ(views_[0].model.size(), 12u);
  EXPECT_NEAR(views_[0].measured[0][4] / views_[0].model[0][4], 1.0, 0.01);

  // The window offers the load; nothing is asked meanwhile and the tables
  // stay until the operator takes it. Then they hold what "Load setup..."
  // would give them: the gains beside the tables, the tables saved again
  // give the file.
  EXPECT_TRUE(backend.questions.empty());
  EXPECT_EQ(Saved(app::CalibrationTables()), Saved(nominal_));
  ASSERT_TRUE(views_[0].load_into_tables);
  EXPECT_TRUE(views_[0].load_into_tables());
  EXPECT_EQ(Text(mcPanelHandle, MCPANEL_SUMMARY), summary + "; loaded into the tables");
  EXPECT_NEAR(Gains()[4], tuned[4].gain, 0);
  EXPECT_EQ(Saved(app::CalibrationTables()), ReadFile("tuned.csv"));

  // Without a viewer (headless): the report in a message, the offer a
  // question; "no" leaves the tables.
  app::SetTuningViewer(nullptr);
  app::LoadCalibrationTables(nominal_);
  backend.popup_answers = {"RPT1 Counts/held.txt", "RPT5 Calibration/windows.csv", "again"};
  backend.confirm_answers = {false};
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TUNE));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_EQ(backend.messages[0].text, views_[0].report);
  ASSERT_EQ(backend.questions.size(), 1u);
  EXPECT_EQ(backend.questions[0].text,
            "Load the tuned setup \"again.csv\" into the detector tables (gains kept beside "
            "them)?");
  EXPECT_EQ(Saved(app::CalibrationTables()), Saved(nominal_));
  EXPECT_EQ(ReadFile("again.csv"), ReadFile("tuned.csv"));
  EXPECT_EQ(Text(mcPanelHandle, MCPANEL_RPT_STATUS), "Standby");
}

// Refused before anything runs, or stopped by the input: the operator is
// told, nothing is written, the tables and gains stay.
TEST_F(TuneGlueTest, BadInputIsNamedAndNothingChanges) {
  WriteRun();
  std::ofstream("RPT5 Calibration/rows.csv") << "x_m,y_m,z_m\n0.01,0.02,0.1\n0.01,oops,0.1\n";
  std::ofstream("RPT5 Calibration/marks.txt") << "not a tracking-test file\n";
  struct Case {
    const char* name;
    double activity;
    std::vector<std::optional<std::string>> answers;
    std::size_t popups;
    std::string message;
  };
  const Case cases[] = {
      {"activity 0",
       0,
       {},
       0,
       "Tracer activity (--activity) must be greater than 0 uCi and at most 1000000 uCi; got "
       "0\nNothing was tuned."},
      {"no count file", 100, {}, 1, "Not every file was chosen; nothing was tuned."},
      {"no marks file for rows",
       100,
       {"RPT1 Counts/held.txt", "RPT5 Calibration/rows.csv", std::nullopt},
       3,
       "Not every file was chosen; nothing was tuned."},
      {"no output",
       100,
       {"RPT1 Counts/held.txt", "RPT5 Calibration/windows.csv", std::nullopt},
       3,
       "Not every file was chosen; nothing was tuned."},
      {"output over an input",
       100,
       {"RPT1 Counts/held.txt", "RPT5 Calibration/windows.csv", "RPT5 Calibration/windows.csv"},
       3,
       "\"RPT5 Calibration/windows.csv\" is one of the inputs; choose another name for the tuned "
       "setup. Nothing was tuned."},
      {"bad positions row",
       100,
       {"RPT1 Counts/held.txt", "RPT5 Calibration/rows.csv", "RPT5 Calibration/marks.txt",
        "out.csv"},
       4,
       "RPT5 Calibration/rows.csv:3: y_m \"oops\" is not a number\nNo tuned setup was written; "
       "the tables are unchanged."},
  };
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.messages.clear();
    backend.popups.clear();
    SetCtrlVal(mcPanelHandle, MCPANEL_SOURCE_ACTIVITY, c.activity);
    backend.popup_answers.assign(c.answers.begin(), c.answers.end());
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TUNE));
    ASSERT_EQ(backend.messages.size(), 1u);
    EXPECT_EQ(backend.messages[0].text, c.message);
    EXPECT_EQ(backend.popups.size(), c.popups);
    EXPECT_FALSE(fs::exists("out.csv"));
    EXPECT_TRUE(views_.empty());
    EXPECT_TRUE(backend.questions.empty());
    EXPECT_EQ(Saved(app::CalibrationTables()), Saved(nominal_));
    EXPECT_EQ(Text(mcPanelHandle, MCPANEL_SUMMARY), summary);
    int dimmed = -1;
    GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
  }
  // The rows file asked for the tracking-test file of the run.
  EXPECT_EQ(backend.popups[2].title, "Tracking-test file of the run");
  EXPECT_EQ(backend.popups[2].default_directory, "RPT5 Calibration");
}

TEST_F(TuneGlueTest, CancelWritesNothing) {
  WriteRun();
  backend.popup_answers = {"RPT1 Counts/held.txt", "RPT5 Calibration/windows.csv", "out.csv"};
  backend.cancel_after_reports = 3;  // during the fit's steps
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_TUNE));
  EXPECT_TRUE(backend.messages.empty());
  EXPECT_FALSE(fs::exists("out.csv"));
  EXPECT_TRUE(views_.empty());
  EXPECT_TRUE(backend.questions.empty());
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  EXPECT_EQ(summary.rfind("Tune cancelled: no tuned setup written in ", 0), 0u) << summary;
  EXPECT_EQ(Saved(app::CalibrationTables()), Saved(nominal_));
}

}  // namespace
