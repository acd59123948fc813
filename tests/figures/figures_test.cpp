#include "figures/figures.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>

#include "../support/qt_application.h"
#include "../support/scratch_dir.h"
#include "montecarlo/constants.h"
#include "util/error.h"

namespace rpt::figures {
namespace {

namespace fs = std::filesystem;
using analysis::Plane;
using analysis::PlaneResult;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Figures : public testing::Test {
 protected:
  void SetUp() override { rpt_test::EnsureQApplication(); }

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

  // A 2 cm r-z flow grid: cells with statistics at (ir, iz) = (1..3, 4..6)
  // moving up and outwards, one with samples but no statistics at (0, 0).
  static flow::FlowGrid SmallFlow() {
    flow::FlowGrid g;
    g.cell = 0.02;
    g.nr = 4;
    g.nz = 8;
    g.cells.assign(g.nr * g.nz, flow::FlowCell{});
    for (int iz = 4; iz <= 6; ++iz) {
      for (int ir = 1; ir <= 3; ++ir) {
        flow::FlowCell& c = g.cells[g.Index(ir, 0, iz)];
        c.samples = 20;
        c.time_share = 5.0 * ir;
        c.has_stats = true;
        c.mean[0] = 0.01 * ir;
        c.mean[1] = 0.5;  // the azimuthal component is no part of the r-z arrows
        c.mean[2] = 0.02;
        c.k = 0.001 * iz;
      }
    }
    g.cells[g.Index(0, 0, 0)].samples = 3;
    g.cells[g.Index(0, 0, 0)].time_share = 1.0;
    return g;
  }

  static QImage Render(QCustomPlot& plot, QSize size) {
    plot.setViewport(QRect(QPoint(0, 0), size));
    plot.replot();
    return plot.toPixmap(size.width(), size.height()).toImage();
  }

  const rpt_test::ScratchDir scratch_{"figures"};
  const fs::path dir_ = scratch_.path();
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
  // Far from any written cell, inside the vessel's heights the map shows:
  // the background, a light grey at most (grid).
  const QColor zero = MapColour(p, MapQuantity::kOccupancy, 0.0);
  ASSERT_TRUE(plot.yAxis->range().contains(p.LowerB(20)));
  const QColor blank = pixel_of_cell(5, 20);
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

// A short path inside the vessel, half way up.
analysis::Trajectory SmallPath() {
  analysis::Trajectory t;
  for (int k = 0; k < 200; ++k) {
    t.time.push_back(0.1 * k);
    t.sampling_time.push_back(0.1);
    t.x.push_back(0.04 * std::cos(k * 0.05));
    t.y.push_back(0.04 * std::sin(k * 0.05));
    t.z.push_back(0.10 + 0.0005 * k);
    t.vx.push_back(0);
    t.vy.push_back(0);
    t.vz.push_back(0);
  }
  return t;
}

// The box of the wall's dashed pixels in a picture (a dark slate, unlike the
// neutral greys of smoothed text).
QRect WallPixels(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - 60) <= 6 && std::abs(c.green() - 60) <= 6 &&
          std::abs(c.blue() - 90) <= 6)
        box = box.united(QRect(x, y, 1, 1));
    }
  }
  return box;
}

// Saved pictures keep a metre as long across as up, whatever their shape:
// the x-y wall circles stay round, the cone's wall keeps its slope.
TEST_F(Figures, SavedPicturesKeepEqualScales) {
  const analysis::Trajectory t = SmallPath();
  const double slope = std::tan(montecarlo::kConeHalfAngle);  // across per up
  struct Case {
    Projection projection;
    QSize size;
  };
  for (const Case c :
       {Case{Projection::kXY, QSize(620, 560)}, Case{Projection::kXY, QSize(400, 800)},
        Case{Projection::kXY, QSize(900, 400)}, Case{Projection::kRZ, QSize(460, 760)},
        Case{Projection::kRZ, QSize(800, 400)}}) {
    SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
    QCustomPlot plot;
    plot.resize(700, 500);  // the shape on screen differs from the picture's
    DrawTrajectory(plot, t, c.projection);
    const fs::path path = dir_ / "picture.png";
    SavePicture(plot, path.string(), "png", c.size);
    const QImage image(QString::fromStdString(path.string()));
    ASSERT_EQ(image.size(), c.size);
    const QRect wall = WallPixels(image);
    ASSERT_FALSE(wall.isEmpty());
    const double ratio = double(wall.width()) / wall.height();
    if (c.projection == Projection::kXY) {
      EXPECT_NEAR(ratio, 1.0, 0.04);
    } else {
      // Two lines of the wall in r-z: one, from its lowest to its highest point.
      EXPECT_NEAR(ratio, slope, 0.04);
    }
  }
}

// Spatial figures span the vessel: radius from 0, heights from the base to
// the top (0.30 m), not the whole grid of the result files.
TEST_F(Figures, RangesComeFromTheVessel) {
  PlaneResult rz = SmallPlane();
  rz.plane = Plane::kRZ;
  const analysis::Trajectory t = SmallPath();
  struct Case {
    const char* name;
    std::function<void(QCustomPlot&)> draw;
    bool radius;
  };
  const Case cases[] = {
      {"r-z occupancy", [&](QCustomPlot& p) { DrawMap(p, rz, MapQuantity::kOccupancy); }, true},
      {"x-z velocity", [&](QCustomPlot& p) { DrawVelocity(p, SmallPlane(), Colouring::kSpeed); },
       false},
      {"r-z path", [&](QCustomPlot& p) { DrawTrajectory(p, t, Projection::kRZ); }, true},
      {"x-z path", [&](QCustomPlot& p) { DrawTrajectory(p, t, Projection::kXZ); }, false},
      {"flow speed", [&](QCustomPlot& p) { DrawFlowGrid(p, SmallFlow(), FlowQuantity::kSpeed); },
       true},
      {"flow time share",
       [&](QCustomPlot& p) { DrawFlowGrid(p, SmallFlow(), FlowQuantity::kTimeShare); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QCustomPlot plot;
    c.draw(plot);
    const QCPRange x = plot.xAxis->range(), z = plot.yAxis->range();
    EXPECT_EQ(z.lower, 0.0);
    EXPECT_GE(z.upper, 0.30);
    EXPECT_LE(z.upper, 0.32);
    if (c.radius) {
      EXPECT_EQ(x.lower, 0.0);
    } else {
      EXPECT_NEAR(x.lower, -x.upper, 1e-12);
    }
    EXPECT_GE(x.upper, 0.0575 + 0.30 * std::tan(montecarlo::kConeHalfAngle));
    EXPECT_LE(x.upper, 0.20);
  }
}

// The flow velocity draws one arrow of (vr, vz) per cell with statistics,
// the longest one cell long; the circulation histogram holds every
// circulation; the figures of a folder follow what it holds.
TEST_F(Figures, FlowFiguresDrawTheRzArrowsAndTheCirculations) {
  const flow::FlowGrid g = SmallFlow();
  QCustomPlot plot;
  DrawFlowGrid(plot, g, FlowQuantity::kSpeed);
  std::vector<QCPItemLine*> arrows;
  for (int k = 0; k < plot.itemCount(); ++k) {
    if (auto* line = qobject_cast<QCPItemLine*>(plot.item(k))) arrows.push_back(line);
  }
  ASSERT_EQ(arrows.size(), 9u);
  double longest = 0;
  for (auto* a : arrows) {
    const QPointF d = a->end->coords() - a->start->coords();
    const QPointF mid = (a->end->coords() + a->start->coords()) / 2;
    const int ir = static_cast<int>(mid.x() / g.cell), iz = static_cast<int>(mid.y() / g.cell);
    const flow::FlowCell& c = g.cells[g.Index(ir, 0, iz)];
    ASSERT_TRUE(c.has_stats) << mid.x() << " " << mid.y();
    EXPECT_NEAR(std::atan2(d.y(), d.x()), std::atan2(c.mean[2], c.mean[0]), 1e-9);
    longest = std::max(longest, std::hypot(d.x(), d.y()));
  }
  EXPECT_NEAR(longest, 0.95 * g.cell, 1e-9);
  auto* map = plot.findChild<QCPColorMap*>();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->data()->alpha(0, 0), 0);  // samples, no statistics: blank
  EXPECT_EQ(map->data()->alpha(2, 5), 255);
  EXPECT_NEAR(map->data()->cell(2, 5), std::hypot(0.02, 0.02), 1e-12);

  auto folder = std::make_shared<flow::FlowFolder>();
  folder->rz = g;
  EXPECT_EQ(FlowFigures(folder).size(), 3u);
  folder->has_lagrangian = true;
  folder->lagrangian.bin_width = 2.0;
  folder->lagrangian.histogram = {0, 3, 5, 1};
  folder->lagrangian.circulation.assign(9, 4.5);
  const auto figures = FlowFigures(folder);
  ASSERT_EQ(figures.size(), 4u);
  EXPECT_EQ(figures.back().name, "circulation times");
  figures.back().draw(plot);
  auto* bars = plot.findChild<QCPBars*>();
  ASSERT_NE(bars, nullptr);
  double total = 0;
  for (auto it = bars->data()->begin(); it != bars->data()->end(); ++it) total += it->value;
  EXPECT_EQ(total, 9.0);
  EXPECT_EQ(plot.xAxis->range().upper, 8.0);
}

// The documented velocity and deviation maps say which rule made them.
TEST_F(Figures, DocumentedVelocityMapsNameTheirSegmentRule) {
  const PlaneResult p = SmallPlane();
  const std::function<void(QCustomPlot&)> draws[] = {
      [&](QCustomPlot& q) { DrawVelocity(q, p, Colouring::kSpeed); },
      [&](QCustomPlot& q) { DrawMap(q, p, MapQuantity::kDeviationFirst); },
  };
  for (const auto& draw : draws) {
    QCustomPlot plot;
    draw(plot);
    QStringList texts;
    for (auto* text : plot.findChildren<QCPTextElement*>()) texts << text->text();
    EXPECT_TRUE(texts.contains("documented segment rule: half the point-to-point rate"))
        << texts.join(" | ").toStdString();
  }
}

// A plane with no cell to show says so, with no empty colour scale.
TEST_F(Figures, AnEmptyMapSaysNoCellIsAboveTheMinimumCount) {
  PlaneResult empty = SmallPlane();
  std::fill(empty.occupancy.begin(), empty.occupancy.end(), kNaN);
  std::fill(empty.mean_a.begin(), empty.mean_a.end(), kNaN);
  std::fill(empty.mean_b.begin(), empty.mean_b.end(), kNaN);
  const std::function<void(QCustomPlot&)> draws[] = {
      [&](QCustomPlot& p) { DrawMap(p, empty, MapQuantity::kOccupancy); },
      [&](QCustomPlot& p) { DrawVelocity(p, empty, Colouring::kSpeed); },
  };
  for (const auto& draw : draws) {
    QCustomPlot plot;
    draw(plot);
    QStringList notes;
    for (int k = 0; k < plot.itemCount(); ++k) {
      if (auto* text = qobject_cast<QCPItemText*>(plot.item(k))) notes << text->text();
    }
    EXPECT_EQ(notes, QStringList{"no cell above the minimum count"});
    EXPECT_EQ(plot.findChild<QCPColorScale*>(), nullptr);
  }
}

// The maps' colour scale grows lighter from its lowest value to its highest
// (a rainbow map goes light-dark-light), from dark violet to yellow.
TEST_F(Figures, MapColoursGrowSteadilyLighter) {
  const PlaneResult p = SmallPlane();
  double previous = -1;
  for (int k = 0; k <= 20; ++k) {
    const QColor c = MapColour(p, MapQuantity::kOccupancy, 0.5 + 45.0 * k / 20);
    const double lightness = 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
    EXPECT_GT(lightness, previous) << "at step " << k;
    previous = lightness;
  }
  const QColor low = MapColour(p, MapQuantity::kOccupancy, 0.5);
  const QColor high = MapColour(p, MapQuantity::kOccupancy, 45.5);
  EXPECT_GT(low.blue(), low.green());  // violet
  EXPECT_GT(high.red(), high.blue());  // yellow
  EXPECT_GT(high.green(), high.blue());
}

}  // namespace
}  // namespace rpt::figures
