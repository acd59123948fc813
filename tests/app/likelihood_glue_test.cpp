// The likelihood method in the station: the method ring and switch in step
// with three methods, the offline run from the calibration panel writing the
// same bytes as the batch tool, the online tick with its sigma, and "Fit
// curves" filling the detector table (or leaving it as it was).
//
// The calibration is synthetic (inverse square with attenuation, three times
// stronger within the crystal's radius of each detector's axis) for the
// panel's own detector layout, written as the grid and the twelve
// simulated-count files so that every reader is the real one.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../reconstruction/synthetic_map.h"
#include "acquisition/live_table.h"
#include "app/calibration_tables.h"
#include "app/callbacks.h"
#include "app/likelihood_reconstruction.h"
#include "calibration_panel_fixture.h"
#include "montecarlo/constants.h"
#include "montecarlo/frame.h"
#include "reconstruction/carpt_fit.h"
#include "reconstruction/velocity_file.h"
#include "util/provenance.h"

namespace {

namespace fs = std::filesystem;
namespace rc = rpt::reconstruction;
using rpt_test::CalibrationPanelTest;

constexpr double kActivityUci = 100;  // the panel's "Tracer activity"

class LikelihoodGlueTest : public CalibrationPanelTest {
 protected:
  void SetUp() override {
    CalibrationPanelTest::SetUp();
    setup_ = app::CalibrationTables();
  }

  std::array<double, 3> Detector(int d) const {
    return {setup_[d].x_cm / 100, setup_[d].y_cm / 100, setup_[d].z_cm / 100};
  }
  double TrueEfficiency(int d, double x, double y, double z) const {
    const auto p = Detector(d);
    const double dist =
        std::sqrt((x - p[0]) * (x - p[0]) + (y - p[1]) * (y - p[1]) + (z - p[2]) * (z - p[2]));
    const auto f = rpt::montecarlo::BuildFrame(p[0], p[1], p[2], x, y, z);
    const double step = f.rho <= rpt::montecarlo::kCrystalRadius ? 3.0 : 1.0;
    return 2e-5 * step * std::exp(-4.0 * dist) / (dist * dist);
  }
  void WriteCalibration() {
    const auto grid = rc::testing::CalibrationGrid();
    std::FILE* g = std::fopen("GCoordinate.txt", "w");
    std::fprintf(g, "%s%10s%11s%13s%13s\n\n", "Point", "Radius", "X", "Y", "Z");
    for (size_t i = 0; i < grid.size(); ++i)
      std::fprintf(g, "%5d  %+1.8f  %+1.8f  %+1.8f  %+1.8f \n", static_cast<int>(i + 1),
                   std::hypot(grid[i].x, grid[i].y), grid[i].x, grid[i].y, grid[i].z);
    std::fclose(g);
    const double bq = kActivityUci * rpt::montecarlo::kBecquerelPerMicrocurie;
    for (int d = 0; d < 12; ++d) {
      char name[32];
      std::snprintf(name, sizeof name, "MCSimSen%02d.txt", d + 1);
      std::FILE* f = std::fopen(name, "w");
      std::fprintf(f, "%8s%13s%13s%25s%13s\n\n", "X", "Y", "Z", "Efficiency", "Counts");
      for (const auto& p : grid) {
        char buf[64];
        double x, y, z;
        std::snprintf(buf, sizeof buf, "%+1.8f %+1.8f %+1.8f", p.x, p.y, p.z);
        std::sscanf(buf, "%lf %lf %lf", &x, &y, &z);
        const double e = TrueEfficiency(d, x, y, z);
        const double t = 0.96 * bq * 0.52762443 * e;
        std::fprintf(f, "%+13.8f%+13.8f%+13.8f%+20.8f %+15.8f \n", x, y, z, e,
                     t / (setup_[d].dead_time_s * t + 1.0));
      }
      std::fclose(f);
    }
  }
  // Noise-free counts of a tracer standing at p for `seconds`.
  std::array<double, 12> Counts(double x, double y, double z, double seconds) const {
    const auto model = app::CalibrationResponseModel(setup_);
    const double bq = kActivityUci * rpt::montecarlo::kBecquerelPerMicrocurie;
    std::array<double, 12> n;
    for (int d = 0; d < 12; ++d)
      n[d] = seconds * model->Rate(d, bq, TrueEfficiency(d, x, y, z), nullptr);
    return n;
  }
  // A count file of six records 0.5 s apart along a short path; the fourth
  // counted nothing (flagged, previous position kept).
  void WriteCountFile(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fprintf(f, "       Time      ");
    for (int d = 1; d <= 12; ++d) std::fprintf(f, "     S%02d", d);
    std::fprintf(f, "\n\n");
    for (int k = 0; k < 6; ++k) {
      const auto n = Counts(0.02 + 0.01 * k, -0.01, 0.08 + 0.02 * k, 0.5);
      std::fprintf(f, "10 : 16 : %2d : %3d", k / 2, 500 * (k % 2));
      for (int d = 0; d < 12; ++d) std::fprintf(f, "%8ld", k == 3 ? 0L : std::lround(n[d]));
      std::fprintf(f, " \n");
    }
    std::fclose(f);
  }
  static bool Operate(int panel, int control, int value) {
    return platform::OperateControl(panel, control, platform::Value{value});
  }
  double Number(int panel, int control) {
    double v = -1;
    GetCtrlVal(panel, control, &v);
    return v;
  }
  std::array<double, 36> CurveCells() {
    std::array<double, 36> cells;
    for (int row = 1; row <= 12; ++row)
      for (int col = 2; col <= 4; ++col)
        GetTableCellVal(mcPanelHandle, MCPANEL_DETECTOR_TABLE, MakePoint(col, row),
                        &cells[(row - 1) * 3 + col - 2]);
    return cells;
  }
  // The coordinate files in the coordinates folder, without their companions.
  std::vector<fs::path> CoordinateFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator("RPT2 Coordinates")) {
      const std::string name = e.path().filename().string();
      if (name != "Video.txt" && name.find("_Uncertainty") == std::string::npos &&
          name.find("_Velocity") == std::string::npos &&
          name.find(".provenance.json") == std::string::npos)
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  rpt::CalibrationSetup setup_{};
};

// One run-state value, two controls: the ring carries all three methods, the
// switch its two, and the note beside the switch names the third.
TEST_F(LikelihoodGlueTest, RingSwitchAndNoteStayInStepWithThreeMethods) {
  struct Step {
    int panel, control, value;
    int method, ring, switch_position;
    const char* note;
  };
  const char* kNote = "Likelihood (chosen on the calibration panel)";
  const Step steps[] = {
      {mcPanelHandle, MCPANEL_RPTMET, 1, 1, 1, 1, ""},
      {mcPanelHandle, MCPANEL_RPTMET, 2, 2, 2, 1, kNote},  // the switch stays where it was
      {panelHandle, PANEL_RPTMET, 0, 0, 0, 0, ""},         // moving it leaves the likelihood
      {mcPanelHandle, MCPANEL_RPTMET, 2, 2, 2, 0, kNote},
      {mcPanelHandle, MCPANEL_RPTMET, 0, 0, 0, 0, ""},
  };
  for (const Step& s : steps) {
    if (s.panel == panelHandle) {
      // The acquisition panel takes no input while the calibration panel is
      // open; the switch is moved as the operator would after closing it.
      SetCtrlVal(panelHandle, PANEL_RPTMET, s.value);
      Montecarlo_CARPT(panelHandle, PANEL_RPTMET, EVENT_COMMIT, nullptr, 0, 0);
    } else {
      ASSERT_TRUE(Operate(s.panel, s.control, s.value));
    }
    int ring = -1, position = -1;
    GetCtrlVal(mcPanelHandle, MCPANEL_RPTMET, &ring);
    GetCtrlVal(panelHandle, PANEL_RPTMET, &position);
    EXPECT_EQ(RPTMET, s.method);
    EXPECT_EQ(ring, s.ring);
    EXPECT_EQ(position, s.switch_position);
    EXPECT_EQ(Text(panelHandle, PANEL_METHOD_NOTE), s.note);
  }
}

TEST_F(LikelihoodGlueTest, OfflineRunWritesWhatTheBatchToolWrites) {
  WriteCalibration();
  WriteCountFile("RPT1 Counts/run.txt");
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 2));

  // Nothing chosen: nothing written, the operator is told.
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("No count file was chosen"), std::string::npos);
  EXPECT_TRUE(CoordinateFiles().empty());
  EXPECT_EQ(backend.popups.at(0).default_directory, "RPT1 Counts");

  backend.popup_answers.push_back("RPT1 Counts/run.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  const auto station = CoordinateFiles();
  ASSERT_EQ(station.size(), 1u);
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  EXPECT_NE(summary.find("Likelihood (known activity): \"RPT2 Coordinates/" +
                         station[0].filename().string()),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("and its \"_Uncertainty.txt\": 6 positions written, 1 flagged in "),
            std::string::npos)
      << summary;
  // How the fits ended: five samples climbed to their maximum, one had no counts.
  EXPECT_NE(summary.find("; per-sample fits: 5 converged, 1 without a usable likelihood (at most "),
            std::string::npos)
      << summary;
  ASSERT_EQ(backend.messages.size(), 2u);  // the flagged record is told
  EXPECT_NE(backend.messages[1].text.find("1 record of 6 had no usable likelihood"),
            std::string::npos);
  EXPECT_EQ(Text(mcPanelHandle, MCPANEL_RPT_STATUS), "Standby");

  rpt::WriteSetupFile("setup.csv", setup_);
  ASSERT_EQ(RunTool({"reconstruct", "--method", "likelihood", "--input", "RPT1 Counts/run.txt",
                     "--setup", "setup.csv", "--activity", "100"})
                .status,
            0);
  auto files = CoordinateFiles();
  ASSERT_EQ(files.size(), 2u);
  const fs::path tool = files[0] == station[0] ? files[1] : files[0];
  const std::string coordinates = ReadFile(station[0]);
  EXPECT_EQ(std::count(coordinates.begin(), coordinates.end(), '\n'), 2 + 6);
  EXPECT_EQ(coordinates, ReadFile(tool));
  const std::string sigma = ReadFile(rc::UncertaintyFileName(station[0].string()));
  EXPECT_EQ(std::count(sigma.begin(), sigma.end(), '\n'), 2 + 6);
  EXPECT_EQ(sigma, ReadFile(rc::UncertaintyFileName(tool.string())));
  // Both say how they were made: the method, the count file and the
  // calibration (the tool's also its setup file).
  for (const fs::path& made : {station[0], tool}) {
    const rpt::ProvenanceSummary p = rpt::ReadProvenance(rpt::ProvenancePath(made.string()));
    EXPECT_EQ(p.method, "likelihood") << made;
    EXPECT_EQ(p.inputs, std::vector<std::string>{"run.txt"}) << made;
    EXPECT_EQ(p.calibration.at(0), "GCoordinate.txt") << made;
    EXPECT_EQ(p.calibration.size(), made == tool ? 14u : 13u) << made;
  }
}

// "Fit whole trajectory": offered with the likelihood only; in the
// background it writes what `rpt reconstruct --trajectory` writes, and a
// cancelled run, before the fit or while it runs, leaves nothing behind.
TEST_F(LikelihoodGlueTest, WholeTrajectoryWritesWhatTheBatchToolWrites) {
  WriteCalibration();
  WriteCountFile("RPT1 Counts/run.txt");
  auto dimmed = [] {
    int d = -1;
    GetCtrlAttribute(mcPanelHandle, MCPANEL_FIT_TRAJECTORY, ATTR_DIMMED, &d);
    return d;
  };
  EXPECT_EQ(dimmed(), 1);  // CARPT
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 2));
  EXPECT_EQ(dimmed(), 0);
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 1));
  EXPECT_EQ(dimmed(), 1);
  EXPECT_FALSE(Operate(mcPanelHandle, MCPANEL_FIT_TRAJECTORY, 1));
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 2));
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_FIT_TRAJECTORY, 1));

  // Without the calibration's grid: told, naming the file, nothing written.
  fs::rename("GCoordinate.txt", "grid.kept");
  backend.popup_answers.push_back("RPT1 Counts/run.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_EQ(backend.messages[0].text,
            "GCoordinate.txt: cannot be opened: No such file or directory\nNo coordinate file "
            "was written.");
  EXPECT_EQ(std::distance(fs::directory_iterator("RPT2 Coordinates"), fs::directory_iterator()), 0);
  backend.messages.clear();
  fs::rename("grid.kept", "GCoordinate.txt");

  // Cancelled before the fit (first report), as it starts (second) and in
  // the middle of it (after its first percent reports).
  for (int reports : {1, 2, 5}) {
    SCOPED_TRACE(reports);
    backend.cancel_after_reports = reports;
    backend.popup_answers.push_back("RPT1 Counts/run.txt");
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
    EXPECT_TRUE(backend.messages.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator("RPT2 Coordinates"), fs::directory_iterator()),
              0);
    const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
    EXPECT_EQ(summary.rfind("Trajectory fit cancelled: no coordinate file written in ", 0), 0u)
        << summary;
  }
  backend.cancel_after_reports = -1;
  backend.progress.clear();
  backend.popup_answers.push_back("RPT1 Counts/run.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_RECONSTRUCT));
  ASSERT_FALSE(backend.progress.empty());
  // Busy while the model is built, then the fit's share done.
  EXPECT_LT(backend.progress.front().first, 0);
  EXPECT_GE(backend.progress.back().first, 0.5) << backend.progress.back().second;
  for (const auto& [fraction, text] : backend.progress) EXPECT_LE(fraction, 1) << text;
  const auto station = CoordinateFiles();
  ASSERT_EQ(station.size(), 1u);
  const std::string name = station[0].filename().string();
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  EXPECT_EQ(summary.rfind("Trajectory fit (known activity): \"RPT2 Coordinates/" + name +
                              "\" and its \"_Uncertainty.txt\", \"_Velocity.txt\": 6 positions "
                              "written, 1 flagged in ",
                          0),
            0u)
      << summary;
  EXPECT_NE(summary.find("; trajectory fit: "), std::string::npos) << summary;
  ASSERT_EQ(backend.messages.size(), 1u);  // the sample without counts is told
  EXPECT_NE(backend.messages[0].text.find("1 record of 6 had no usable likelihood"),
            std::string::npos);
  EXPECT_EQ(Text(mcPanelHandle, MCPANEL_RPT_STATUS), "Standby");
  int panel_dimmed = -1;
  GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &panel_dimmed);
  EXPECT_EQ(panel_dimmed, 0);

  rpt::WriteSetupFile("setup.csv", setup_);
  const rpt_test::Outcome run =
      RunTool({"reconstruct", "--method", "likelihood", "--input", "RPT1 Counts/run.txt", "--setup",
               "setup.csv", "--activity", "100", "--trajectory"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto files = CoordinateFiles();
  ASSERT_EQ(files.size(), 2u);
  const fs::path tool = files[0] == station[0] ? files[1] : files[0];
  EXPECT_EQ(ReadFile(station[0]), ReadFile(tool));
  EXPECT_EQ(ReadFile(rc::UncertaintyFileName(station[0].string())),
            ReadFile(rc::UncertaintyFileName(tool.string())));
  const std::string velocity = ReadFile(rc::VelocityFileName(station[0].string()));
  EXPECT_EQ(std::count(velocity.begin(), velocity.end(), '\n'), 2 + 6);
  EXPECT_EQ(velocity, ReadFile(rc::VelocityFileName(tool.string())));
  const rpt::ProvenanceSummary p = rpt::ReadProvenance(rpt::ProvenancePath(station[0].string()));
  EXPECT_EQ(p.method, "trajectory");
  EXPECT_EQ(p.inputs, std::vector<std::string>{"run.txt"});
}

TEST_F(LikelihoodGlueTest, OnlineTickShowsThePositionAndItsSigma) {
  WriteCalibration();
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 2));
  SamplingTime = 0.5;
  SetCtrlVal(panelHandle, PANEL_GRAPH, 1);
  Toggle_Button_Graph(panelHandle, PANEL_GRAPH, EVENT_COMMIT, nullptr, 0, 0);
  auto set_counts = [](const std::array<double, 12>& n) {
    for (int row = 1; row <= 12; ++row)
      SetTableCellVal(panelHandle, PANEL_TABLE, MakePoint(acquisition::kColCount, row),
                      static_cast<int>(std::lround(n[row - 1])));
  };
  set_counts(Counts(0.03, 0.02, 0.12, 0.5));
  platform::TickTimer(panelHandle, PANEL_EVENT_TIMER);  // readings off: the online step only
  EXPECT_NEAR(Number(panelHandle, PANEL_TRACER_X), 3.0, 0.3);
  EXPECT_NEAR(Number(panelHandle, PANEL_TRACER_Y), 2.0, 0.3);
  EXPECT_NEAR(Number(panelHandle, PANEL_TRACER_Z), 12.0, 0.3);
  const std::string sigma = Text(panelHandle, PANEL_TRACER_SIGMA);
  double sx = 0, sy = 0, sz = 0;
  ASSERT_EQ(std::sscanf(sigma.c_str(), "%lf / %lf / %lf mm", &sx, &sy, &sz), 3) << sigma;
  EXPECT_GT(sx, 0);
  EXPECT_LT(sx, 20);
  EXPECT_GT(sz, 0);

  // No counts: the position stays, the sigma says why.
  set_counts({});
  platform::TickTimer(panelHandle, PANEL_EVENT_TIMER);
  EXPECT_NEAR(Number(panelHandle, PANEL_TRACER_X), 3.0, 0.3);
  EXPECT_EQ(Text(panelHandle, PANEL_TRACER_SIGMA), "no fit, position kept");
  EXPECT_TRUE(backend.messages.empty());

  // Switched off, the sigma goes with the position.
  SetCtrlVal(panelHandle, PANEL_GRAPH, 0);
  Toggle_Button_Graph(panelHandle, PANEL_GRAPH, EVENT_COMMIT, nullptr, 0, 0);
  EXPECT_EQ(Text(panelHandle, PANEL_TRACER_SIGMA), "");
}

// Without a calibration the first tick tells the operator once, naming the
// file, and the display goes off.
TEST_F(LikelihoodGlueTest, OnlineWithoutCalibrationIsToldOnceAndSwitchesTheDisplayOff) {
  ASSERT_TRUE(Operate(mcPanelHandle, MCPANEL_RPTMET, 2));
  SamplingTime = 0.5;
  SetCtrlVal(panelHandle, PANEL_GRAPH, 1);
  Toggle_Button_Graph(panelHandle, PANEL_GRAPH, EVENT_COMMIT, nullptr, 0, 0);
  platform::TickTimer(panelHandle, PANEL_EVENT_TIMER);
  platform::TickTimer(panelHandle, PANEL_EVENT_TIMER);
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("GCoordinate.txt"), std::string::npos)
      << backend.messages[0].text;
  EXPECT_EQ(Graph, 0);
  EXPECT_EQ(Text(panelHandle, PANEL_TRACER_SIGMA), "");
}

TEST_F(LikelihoodGlueTest, FitCurvesFillsTheTableOrLeavesItAsItWas) {
  WriteCalibration();
  const auto defaults = CurveCells();
  // A damaged calibration file: named, and the table is unchanged.
  const std::string good = ReadFile("MCSimSen07.txt");
  std::ofstream("MCSimSen07.txt", std::ios::binary) << good.substr(0, good.size() / 2) << "x y\n";
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_FIT_CURVES));
  ASSERT_EQ(backend.messages.size(), 1u);
  EXPECT_NE(backend.messages[0].text.find("MCSimSen07.txt"), std::string::npos)
      << backend.messages[0].text;
  EXPECT_NE(backend.messages[0].text.find("The detector table is unchanged"), std::string::npos);
  EXPECT_EQ(CurveCells(), defaults);
  fs::remove("GCoordinate.txt");
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_FIT_CURVES));
  ASSERT_EQ(backend.messages.size(), 2u);
  EXPECT_NE(backend.messages[1].text.find("GCoordinate.txt"), std::string::npos);
  EXPECT_EQ(CurveCells(), defaults);

  // The curves are fitted for the panel's weight exponent.
  WriteCalibration();
  SetCtrlVal(mcPanelHandle, MCPANEL_WEIGHT_EXPONENT, 2.0);
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_FIT_CURVES));
  EXPECT_EQ(backend.messages.size(), 2u);
  const auto curves = rc::FitCarptCurves(
      *app::CalibrationResponseModel(setup_),
      [&] {
        std::array<std::array<double, 3>, 12> det;
        for (int d = 0; d < 12; ++d) det[d] = Detector(d);
        return det;
      }(),
      2.0);
  const auto cells = CurveCells();
  for (int d = 0; d < 12; ++d) {
    EXPECT_DOUBLE_EQ(cells[d * 3 + 0], curves[d].ea0) << "detector " << d + 1;
    EXPECT_DOUBLE_EQ(cells[d * 3 + 1], curves[d].ea1);
    EXPECT_DOUBLE_EQ(cells[d * 3 + 2], curves[d].ea2);
  }
  const std::string summary = Text(mcPanelHandle, MCPANEL_SUMMARY);
  EXPECT_NE(summary.find("Fit curves: Ea0, Ea1, Ea2 of 12 detectors"), std::string::npos);
  EXPECT_NE(summary.find("cm rms"), std::string::npos) << summary;
  EXPECT_NE(summary.find("mm mean"), std::string::npos) << summary;
}

// The fit runs as a long task: it reports its progress, dims the panel only
// while it runs, and Cancel leaves the table as it was.
TEST_F(LikelihoodGlueTest, FitCurvesRunsInTheBackgroundAndCancelLeavesTheTable) {
  WriteCalibration();
  const auto defaults = CurveCells();
  int dimmed = -1;
  // Cancel before the fit, and inside it (after its first percent report).
  for (const int reports : {1, 4}) {
    SCOPED_TRACE(reports);
    backend.cancel_after_reports = reports;
    backend.progress.clear();
    ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_FIT_CURVES));
    EXPECT_EQ(backend.progress.size(), static_cast<std::size_t>(reports));
    EXPECT_EQ(CurveCells(), defaults);
    EXPECT_TRUE(backend.messages.empty());
    EXPECT_NE(Text(mcPanelHandle, MCPANEL_SUMMARY).find("Fit curves cancelled"), std::string::npos)
        << Text(mcPanelHandle, MCPANEL_SUMMARY);
    EXPECT_EQ(Text(mcPanelHandle, MCPANEL_RPT_STATUS), "Standby");
    GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
    EXPECT_EQ(dimmed, 0);
  }

  backend.cancel_after_reports = -1;
  backend.progress.clear();
  ASSERT_TRUE(platform::OperateControl(mcPanelHandle, MCPANEL_FIT_CURVES));
  ASSERT_FALSE(backend.progress.empty());
  EXPECT_EQ(backend.progress.back().first, 1.0);
  // The box shows the fit's own percent as it goes.
  int percent_reports = 0;
  for (const auto& [fraction, text] : backend.progress) {
    if (text.rfind("Fitting the curves of 12 detectors for n = 1, ", 0) == 0 && text.back() == '%')
      ++percent_reports;
  }
  EXPECT_GT(percent_reports, 10);
  EXPECT_EQ(backend.progress[backend.progress.size() - 2].second,
            "Fitting the curves of 12 detectors for n = 1, 100%");
  EXPECT_NE(CurveCells(), defaults);
  GetPanelAttribute(mcPanelHandle, ATTR_DIMMED, &dimmed);
  EXPECT_EQ(dimmed, 0);
}

}  // namespace
