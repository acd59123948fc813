#include "figures/figures.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "util/error.h"
#include "../support/qt_application.h"

namespace rpt::figures {
namespace {

namespace fs = std::filesystem;
using analysis::Plane;
using analysis::PlaneResult;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Figures : public testing::Test {
 protected:
  void SetUp() override {
    rpt_test::EnsureQApplication();
    dir_ =
        fs::temp_directory_path() / ("rpt_figures_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An X-Z plane with occupancy in a few cells and nothing elsewhere.
  static PlaneResult SmallPlane() {
    PlaneResult p;
    p.plane = Plane::kXZ;
    p.na = 39;
    p.nb = 91;
    p.occupancy.assign(p.na * p.nb, kNaN);
    p.mean_a.assign(p.na * p.nb, kNaN);
    p.mean_b.assign(p.na * p.nb, kNaN);
    for (int i = 30; i < 40; ++i) {
      for (int j = 15; j < 25; ++j) {
        p.occupancy[p.Index(j, i)] = (j - 15) * 5.0 + 0.5;  // 0.5 .. 45.5 percent
        p.mean_a[p.Index(j, i)] = 0.01 * (j - 19);
        p.mean_b[p.Index(j, i)] = 0.02;
      }
    }
    return p;
  }

  static QImage Render(QCustomPlot& plot, QSize size) {
    plot.setViewport(QRect(QPoint(0, 0), size));
    plot.replot();
    return plot.toPixmap(size.width(), size.height()).toImage();
  }

  fs::path dir_;
};

// The picture has its size, is no blank page, a written cell has its scale's
// colour and a cell the files do not list stays blank (not the colour of 0).
TEST_F(Figures, OccupancyMapDrawsCellsInTheirScaleColourAndLeavesMissingOnesBlank) {
  const PlaneResult p = SmallPlane();
  QCustomPlot plot;
  DrawMap(plot, p, MapQuantity::kOccupancy);
  const QSize size(520, 760);
  const QImage image = Render(plot, size);
  ASSERT_EQ(image.size(), size);

  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u) << "the picture looks blank";

  auto pixel_of_cell = [&](int j, int i) {
    const double x = p.LowerA(j) + analysis::kBinWidth / 2;
    const double z = p.LowerB(i) + analysis::kBinWidth / 2;
    return image.pixelColor(static_cast<int>(std::lround(plot.xAxis->coordToPixel(x))),
                            static_cast<int>(std::lround(plot.yAxis->coordToPixel(z))));
  };
  for (int j : {15, 18, 24}) {
    SCOPED_TRACE(j);
    const QColor want = MapColour(p, MapQuantity::kOccupancy, p.occupancy[p.Index(j, 35)]);
    const QColor got = pixel_of_cell(j, 35);
    EXPECT_NEAR(got.red(), want.red(), 2);
    EXPECT_NEAR(got.green(), want.green(), 2);
    EXPECT_NEAR(got.blue(), want.blue(), 2);
  }
  // Far from any written cell: the background, a light grey at most (grid).
  const QColor zero = MapColour(p, MapQuantity::kOccupancy, 0.0);
  const QColor blank = pixel_of_cell(5, 80);
  EXPECT_NE(blank.rgb(), zero.rgb());
  EXPECT_EQ(blank.red(), blank.green());
  EXPECT_EQ(blank.green(), blank.blue());
  EXPECT_GE(blank.red(), 150);
}

TEST_F(Figures, OnlyTheFiguresOfFilesFoundAreOffered) {
  auto r = std::make_shared<analysis::ResultSet>();
  r->xz = SmallPlane();  // means and occupancy, no deviations
  r->rz.plane = Plane::kRZ;
  r->yz.plane = Plane::kYZ;
  r->xy.plane = Plane::kXY;
  std::vector<std::string> names;
  for (const auto& f : ResultFigures(r, Colouring::kSpeed)) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"X-Z velocity", "X-Z occupancy"}));

  r->histogram.found = true;
  r->histogram.labels.assign(45, "x");
  r->histogram.counts.assign(45, 1);
  r->histogram.percent.assign(45, 100.0 / 45);
  r->histogram.total = 45;
  EXPECT_EQ(ResultFigures(r, Colouring::kSpeed).back().name, "height histogram");
}

// Display thins a long trajectory; nothing is thinned when it is short.
TEST_F(Figures, LongTrajectoriesAreThinnedForDisplayOnly) {
  analysis::Trajectory t;
  const std::size_t n = 200000;
  for (std::size_t k = 0; k < n; ++k) {
    t.time.push_back(0.01 * k);
    t.sampling_time.push_back(0.01);
    t.x.push_back(0.05 * std::cos(k * 1e-3));
    t.y.push_back(0.05 * std::sin(k * 1e-3));
    t.z.push_back(0.2 + 1e-6 * k);
    t.vx.push_back(0);
    t.vy.push_back(0);
    t.vz.push_back(0);
  }
  auto drawn_points = [](QCustomPlot& plot) {
    std::size_t points = 0;
    for (int k = 0; k < plot.plottableCount(); ++k) {
      if (auto* c = qobject_cast<QCPCurve*>(plot.plottable(k)); c && c->name() != "vessel wall")
        points += c->dataCount();
    }
    return points;
  };
  QCustomPlot plot;
  DrawTrajectory(plot, t, Projection::kRZ, 5000);
  EXPECT_LE(drawn_points(plot), 5000u + 64u + 1u);
  EXPECT_GE(drawn_points(plot), 5000u);
  EXPECT_EQ(t.size(), n);

  t.time.resize(100), t.x.resize(100), t.y.resize(100), t.z.resize(100);
  DrawTrajectory(plot, t, Projection::kXY, 5000);
  // 100 points in stretches that share their end points.
  EXPECT_GE(drawn_points(plot), 100u);
}

TEST_F(Figures, PicturesAreSavedInEachFormatOrNotAtAll) {
  const PlaneResult p = SmallPlane();
  QCustomPlot plot;
  DrawVelocity(plot, p, Colouring::kFirstComponent);
  const QSize size(400, 600);
  for (const char* format : {"png", "svg", "pdf"}) {
    SCOPED_TRACE(format);
    const fs::path path = dir_ / (std::string("velocity.") + format);
    SavePicture(plot, path.string(), format, size);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_GT(fs::file_size(path), 1000u);
    EXPECT_FALSE(fs::exists(path.string() + ".part"));
  }
  const QImage png(QString::fromStdString((dir_ / "velocity.png").string()));
  EXPECT_EQ(png.size(), size);

  const std::string nowhere = (dir_ / "no such folder" / "x.png").string();
  try {
    SavePicture(plot, nowhere, "png", size);
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(nowhere), std::string::npos) << e.what();
  }
  EXPECT_THROW(SavePicture(plot, (dir_ / "x.bmp").string(), "bmp", size), Error);
}

}  // namespace
}  // namespace rpt::figures
