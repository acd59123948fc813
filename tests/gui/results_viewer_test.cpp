// The results viewer on the offscreen platform: what it offers for a results
// folder with files missing, for a coordinate file, what a bad file does to
// it, and that it saves the figure on show.

#include "gui/results_viewer.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QImage>
#include <filesystem>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"
#include "util/provenance.h"

namespace {

namespace fs = std::filesystem;

class ResultsViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rpt_test::EnsureQApplication();
    fs::create_directories(dir_ / "results");
  }
  static void Write(const fs::path& p, const std::string& text) { rpt_test::WriteAll(p, text); }
  const rpt_test::ScratchDir scratch_{"viewer"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(ResultsViewerTest, ShowsWhatAFolderHoldsNamesWhatIsMissingAndSaves) {
  Write(dir_ / "results" / "R-Z.txt", "    +0.50    +10.00  +0.10000  +0.20000\n");
  Write(dir_ / "results" / "DXY.txt", "    +0.00    +0.00  +100.00000 \n");
  gui::ResultsViewer viewer;
  ASSERT_TRUE(viewer.Open((dir_ / "results").string()));
  EXPECT_EQ(viewer.FigureNames(), (QStringList{"R-Z velocity", "X-Y occupancy"}));
  EXPECT_TRUE(viewer.StatusText().contains("Missing: Axial Segregation Complete.txt, X-Z.txt"))
      << viewer.StatusText().toStdString();
  EXPECT_FALSE(viewer.StatusText().contains(" R-Z.txt"));

  viewer.ShowFigure(1);
  const fs::path picture = dir_ / "occupancy.png";
  viewer.SavePicture(picture.string());
  EXPECT_EQ(QImage(QString::fromStdString(picture.string())).size(), QSize(620, 560));

  // A file spoilt after opening: the refresh names it and keeps the figures.
  Write(dir_ / "results" / "R-Z.txt", "    +0.50    +10.00  +0.10000\n");
  viewer.Refresh();
  EXPECT_TRUE(viewer.StatusText().contains("R-Z.txt:1")) << viewer.StatusText().toStdString();
  EXPECT_EQ(viewer.FigureNames().size(), 2);
}

// A folder `rpt flow` wrote opens with its own figures; without its
// Lagrangian table the status line says what is left out.
TEST_F(ResultsViewerTest, AFlowFolderGivesItsFlowFigures) {
  Write(dir_ / "results" / "flow_rz.csv",
        "r_m,z_m,samples,time_share,vr,vtheta,vz,sd_vr,sd_vtheta,sd_vz,se_vr,se_vtheta,se_vz,k,"
        "rs_rtheta,rs_rz,rs_thetaz,passes\n"
        "0.005,0.105,12,100,0.01,0.2,0.03,0.01,0.01,0.01,,,,0.0003,0,0,0,2\n");
  gui::ResultsViewer viewer;
  ASSERT_TRUE(viewer.Open((dir_ / "results").string()));
  EXPECT_EQ(viewer.FigureNames(),
            (QStringList{"flow r-z velocity", "flow r-z turbulent kinetic energy",
                         "flow r-z time share"}));
  EXPECT_TRUE(viewer.StatusText().contains("lagrangian.csv")) << viewer.StatusText().toStdString();
  Write(dir_ / "results" / "lagrangian.csv",
        "quantity,value,unit,from_s,to_s\ncirculation_histogram,1,count,0,2\n");
  viewer.Refresh();
  EXPECT_EQ(viewer.FigureNames().size(), 4);
  EXPECT_EQ(viewer.FigureNames().back(), "circulation times");
}

TEST_F(ResultsViewerTest, ACoordinateFileGivesThreeProjectionsAndThePath) {
  std::string text = "      Time             Sampling Time             X         Y         Z\n\n";
  for (int k = 0; k < 20; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "10 : 15 : 42 : %3d        0 : 100   %+9.5f %+9.5f %+9.5f \n",
                  k, 0.001 * k, 0.0, 0.2);
    text += line;
  }
  Write(dir_ / "run.txt", text);
  gui::ResultsViewer viewer;
  ASSERT_TRUE(viewer.Open((dir_ / "run.txt").string()));
  EXPECT_EQ(viewer.FigureNames(), (QStringList{"x-y", "x-z", "r-z", "3-D path"}));
  EXPECT_TRUE(viewer.StatusText().contains("20 records"));
  viewer.ShowFigure(3);  // the 3-D path (or its placeholder) must not disturb the figures
  viewer.ShowFigure(2);
  EXPECT_GT(viewer.plot()->plottableCount(), 0);
  EXPECT_FALSE(viewer.StatusText().contains("Made by")) << viewer.StatusText().toStdString();

  // With its provenance sidecar the status line says which run made it.
  rpt::Provenance p;
  p.kind = "reconstruction";
  p.method = "carpt";
  p.inputs = {(dir_ / "RealRelativeCounts.txt").string()};
  rpt::WriteProvenanceFile((dir_ / "run.txt").string(), p);
  ASSERT_TRUE(viewer.Open((dir_ / "run.txt").string()));
  EXPECT_TRUE(viewer.StatusText().contains("Made by: carpt, ended "))
      << viewer.StatusText().toStdString();
  EXPECT_TRUE(viewer.StatusText().contains("from RealRelativeCounts.txt"))
      << viewer.StatusText().toStdString();
}

// The likelihood's companion file beside a coordinate file: error bars of
// its standard deviations, none for a flagged sample; a companion that does
// not match the file is named and the figures stay as they were.
TEST_F(ResultsViewerTest, AnUncertaintyCompanionGivesErrorBars) {
  std::string coords = "      Time             Sampling Time             X         Y         Z\n\n";
  std::string sigma =
      "      Time             Sampling Time            SX        SY        SZ"
      "       RXY       RXZ       RYZ  Flag\n\n";
  for (int k = 0; k < 20; ++k) {
    char line[200];
    std::snprintf(line, sizeof line, "10 : 15 : 42 : %3d        0 : 100   %+9.5f %+9.5f %+9.5f \n",
                  k, 0.001 * k, 0.01, 0.2);
    coords += line;
    std::snprintf(line, sizeof line,
                  "10 : 15 : 42 : %3d        0 : 100       %9.6f  0.002000  0.003000 +0.10000 "
                  "+0.00000 +0.00000 %5d \n",
                  k, k == 5 ? 0.0 : 0.001 * (k + 1), k == 5 ? 1 : 0);
    sigma += line;
  }
  Write(dir_ / "run.txt", coords);
  gui::ResultsViewer plain;
  ASSERT_TRUE(plain.Open((dir_ / "run.txt").string()));
  EXPECT_EQ(plain.ErrorBarCount(), 0);
  const int plain_plottables = plain.plot()->plottableCount();

  Write(dir_ / "run_Uncertainty.txt", sigma);
  gui::ResultsViewer viewer;
  ASSERT_TRUE(viewer.Open((dir_ / "run.txt").string()));
  EXPECT_TRUE(viewer.StatusText().contains("run_Uncertainty.txt"))
      << viewer.StatusText().toStdString();
  EXPECT_EQ(viewer.ErrorBarCount(), 19);  // the flagged sample has none
  QCPErrorBars* x_bars = nullptr;
  for (int i = 0; i < viewer.plot()->plottableCount(); ++i) {
    auto* bars = qobject_cast<QCPErrorBars*>(viewer.plot()->plottable(i));
    if (bars != nullptr && bars->errorType() == QCPErrorBars::etKeyError) x_bars = bars;
  }
  ASSERT_NE(x_bars, nullptr);
  ASSERT_EQ(x_bars->dataCount(), 19);
  EXPECT_DOUBLE_EQ(x_bars->data()->at(0).errorPlus, 0.001);
  EXPECT_DOUBLE_EQ(x_bars->data()->at(5).errorPlus,
                   0.007);  // record 7: the flagged 6th is skipped
  viewer.ShowFigure(1);     // x-z: sigma z
  EXPECT_EQ(viewer.ErrorBarCount(), 19);

  // One record short: named, and drawn as without a companion.
  Write(dir_ / "run_Uncertainty.txt", sigma.substr(0, sigma.rfind("10 : 15")));
  viewer.Refresh();
  EXPECT_TRUE(viewer.StatusText().contains("has 19 records, the coordinate file 20"))
      << viewer.StatusText().toStdString();
  viewer.ShowFigure(0);
  EXPECT_EQ(viewer.ErrorBarCount(), 0);
  EXPECT_EQ(viewer.plot()->plottableCount(), plain_plottables);
}

}  // namespace
